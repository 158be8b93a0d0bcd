#pragma once
// The program object and its start routine.

#include <QString>
#include <memory>

#include "app/update/update_session.h"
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
    /// The key a new program's signature must verify with (the Base64 of the
    /// raw Ed25519 key; empty asks for no signature). Set before start.
    QString update_public_key;
    /// The offered update and its window; made by start only when the
    /// manifest offers an update.
    std::unique_ptr<UpdateSession> update_session;
    std::unique_ptr<rg_GengXinChuangKou> update_window;
    int loading_page_resource;

    /// Set before start from the command line: the browser window opens with
    /// the main window; the program was restarted after its web engine failed.
    bool open_browser_window = false;
    bool after_engine_restart = false;
};
