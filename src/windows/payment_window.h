#pragma once
// The payment window: one payment page in a small always-on-top window.

#include "framework/form.h"

class rg_ZhiFuChuangKou : public framework::Form {
public:
    rg_ZhiFuChuangKou();
};
