#pragma once
// The program object and its start routine.

#include "app/update/update_window.h"
#include "framework/application.h"
#include "windows/main_window.h"

class rg_startup_class : public framework::Program {
public:
    rg_startup_class();

    /// Runs the start-up sequence once, before any window is visible, and
    /// opens exactly one window as the application's main window. Always true.
    bool start() override;

    rg_my_main_window main_window;
    rg_GengXinChuangKou update_window;
    int loading_page_resource;
};
