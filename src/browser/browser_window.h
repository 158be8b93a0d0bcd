#pragma once
// The browser window that hosts the chain's web application: a loading page
// until the clerk is identified, then the web application, whose pages talk
// to the program through the page bridge.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "browser/page_bridge.h"
#include "framework/browser_control.h"
#include "framework/form.h"
#include "framework/timer.h"
#include "framework/worker.h"
#include "pos/pos_terminal.h"
#include "util/program_files.h"

class BrowserHost;
class PopupWindow;
class QWidget;

/// The address of the loading page "离线.html" in program_folder; every
/// character of the folder's name stays part of the file's path ("#" and "?"
/// included).
QString LoadingPageAddress(const QString& program_folder);

/// Defined in two files: browser_window.cpp (set-up, controls, size, the
/// identity timer, the page bridge's needs, the pop-up windows and the POS
/// forwards) and runtime_provisioning.cpp (on_browser_window_created).
class rg_LiuLanQiChuangKou : public framework::Form {
public:
    /// Sets the form up ("体彩兑奖R27", 900 x 580, resizable, always on top,
    /// icon 502, dropped files accepted) and binds its handlers.
    rg_LiuLanQiChuangKou();
    ~rg_LiuLanQiChuangKou() override;

    /// Resource number of the web engine runtime's installer.
    int setup_resource = resource_numbers::kRuntimeInstaller;
    /// The identity timer "时钟1" (101), 2000 ms.
    framework::Timer identity_timer;
    /// The browser control "Edge浏览框1" (102).
    framework::BrowserControl browser;

    /// The owner the page bridge reaches the payment window through; set by
    /// the main window when it constructs this one. Without a host, actions
    /// "3" and "4" do nothing.
    void set_host(BrowserHost* host) { bridge_.set_host(host); }
    BrowserHost* host() const { return bridge_.host(); }

    // Handlers.
    /// Created: runtime check and installer (when the runtime is missing),
    /// then the loading page.
    void on_browser_window_created();
    /// Size changed: the control covers the client area exactly; it is shown
    /// once the window manager has framed the window.
    void fit_browser_control();
    /// Shows the browser control, hidden while the new window waits for its
    /// frame.
    void show_browser_control();
    /// Load failed: a load of the web application that failed for a network
    /// reason is logged with the engine's error and the window goes back to
    /// its loading page (back_to_loading_page), so that the web application
    /// opens again by itself once it can be reached.
    void on_load_failed(const QString& url, const QString& error);
    /// The loading page, and the identity asked for every 2 seconds: the
    /// road the window takes at its first opening.
    void back_to_loading_page();
    /// Timer: asks for the identity (a tick while a query is out is
    /// skipped); on the first non-empty user id, the web
    /// application, and the timer stops. It runs again when the control falls
    /// back to the loading page after its renderer kept ending.
    void on_identity_timer(framework::Timer* sender);
    /// Web message: hands it to the page bridge, which acts only on messages
    /// of this window's control, or of a pop-up window's, from the web
    /// application's origin.
    void on_web_message(framework::BrowserControl* sender, const QString& text,
                        const QString& origin);
    /// New window asked for by a page of this window or of one it opened: a
    /// pop-up window of the same outer size as this one, whose page talks to
    /// the page bridge as this window's does. Its control, or nullptr while
    /// this window is closed. The pop-ups close with this window.
    framework::BrowserControl* open_popup_window();
    /// The pop-up windows open now, oldest first.
    std::vector<PopupWindow*> popup_windows() const;

    // The POS terminal integration: each forwards to the function of the same
    // name in pos/pos_terminal.h and uses none of this window's members. The
    // window itself asks through pos::IdentityQuery, which never holds the
    // UI thread.
    QString query_identity();
    QString scan_pos_window();
    QString read_operator_code();
    QStringList split_lines(const QString& text);

    // Seams, so that a test never installs anything. Defaults: the real check
    // and the installer resource setup_resource.
    std::function<bool()> runtime_present;
    std::function<QByteArray(int resource)> installer_bytes;

protected:
    void create_controls(QWidget* window) override;

private:
    /// The identity a tick asked for: on a non-empty user id, the web
    /// application, and the timer stops.
    void take_identity(const QString& identity);

    bool is_own_control(const framework::BrowserControl* control) const;
    void close_popup_windows();

    // The last load failure logged: an outage is said when it starts or
    // changes, not at every attempt; cleared once the web application loads.
    QString last_load_failure_;
    // Its needs refer to this window and to the identity query.
    PageBridge bridge_;
    std::vector<std::unique_ptr<PopupWindow>> popups_;
    // After the bridge, so that it ends before it: nothing is answered to a
    // bridge that has gone. It reads a long operation log on identity_worker_.
    pos::IdentityQuery identity_query_{[this](std::function<void(const QString&)> take) {
        identity_worker_.run<QString>([] { return pos::read_operator_code(); }, std::move(take));
    }};
    // Last, so that it ends first: its thread may read the operation log
    // until then.
    framework::Worker identity_worker_{QStringLiteral("r27-identity")};
};
