#pragma once
// The update window: release notes, the download and the hand-over.

#include "framework/form.h"

class rg_my_main_window;

class rg_GengXinChuangKou : public framework::Form {
public:
    explicit rg_GengXinChuangKou(rg_my_main_window& main_window);

private:
    rg_my_main_window& main_window_;
};
