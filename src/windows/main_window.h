#pragma once
// The floating logo: the application's main window.

#include <QString>
#include <chrono>
#include <optional>

#include "browser/browser_window.h"
#include "framework/form.h"
#include "windows/main_window_host.h"
#include "windows/payment_window.h"

class rg_my_main_window : public framework::Form {
public:
    /// Sets the form up (48 x 48, no border, always on top, dragged by its
    /// body, the logo as its picture) and binds its event handlers; the
    /// window itself is created when the form is opened.
    rg_my_main_window();
    ~rg_my_main_window() override;

    rg_LiuLanQiChuangKou browser_window;
    rg_ZhiFuChuangKou payment_window;
    /// 1 after the browser window was opened here, 0 after it was asked to close.
    int browser_open = 0;
    QString payment_address;

    /// Writes the window's left and top edge to "Mconfig.ini" (section "位置",
    /// keys "x" and "y", signed decimals); failures are ignored.
    void save_position();

    /// "重启自身": saves the position as the exit does, then starts a fresh
    /// copy of the program and ends this one (RestartSelf); when the restart
    /// script cannot be written, this one goes on.
    void save_position_and_restart();

    /// Opens the browser window (unowned, at the framework's default place,
    /// outer size 900 x 580 unscaled) when it does not exist and returns 1;
    /// otherwise asks it to close and returns 0. Following the window rather
    /// than browser_open means a double-click after the browser was closed
    /// with its own close box opens it again at once.
    int toggle_browser_window();

    /// Keeps the window above the taskbar and inside the primary screen's
    /// left and right edges; the top edge may stand above the screen.
    void keep_on_screen();

    /// When the web engine can start no page renderer any more: restarts the
    /// program (position saved; the browser window opens again if it is open
    /// now), at most once in 10 minutes. When it does not restart, the browser
    /// window stays on its loading page, asking for the identity.
    void on_browser_engine_failed(const QString& why);
    /// The program has just been restarted after its engine failed: counts as
    /// that restart.
    void engine_restarted_now() { engine_restarted_at_ = std::chrono::steady_clock::now(); }

private:
    /// The page bridge's way to payment_address and the payment window;
    /// declared after the members it refers to.
    MainWindowHost browser_host_{browser_window, payment_window, payment_address};

    void on_created();
    void on_tray_icon_event(int kind);
    void on_menu_command(int command);

    std::optional<std::chrono::steady_clock::time_point> engine_restarted_at_;
    bool engine_restart_refusal_logged_ = false;
};

/// The settings file: "Mconfig.ini" in the program's folder.
QString SettingsFilePath();
