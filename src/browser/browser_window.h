#pragma once
// The browser window that hosts the chain's web application.

#include "framework/form.h"

class rg_LiuLanQiChuangKou : public framework::Form {
public:
    rg_LiuLanQiChuangKou();

    int setup_resource = 504;
};
