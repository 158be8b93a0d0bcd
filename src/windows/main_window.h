#pragma once
// The floating logo: the application's main window.

#include "browser/browser_window.h"
#include "framework/form.h"
#include "windows/payment_window.h"

#include <QString>

class rg_my_main_window : public framework::Form {
public:
    rg_my_main_window();

    rg_LiuLanQiChuangKou browser_window;
    rg_ZhiFuChuangKou payment_window;
    int browser_open = 0;
    QString payment_address;
};
