/*
 * Shows a page in a 900 by 580 window of its own and wires its browser control: title, close and
 * size events act on this window, while messages and page errors go to the opener's bridge.
 */
#include "browser/popup_window.h"

#include <QWidget>

#include "browser/page_bridge.h"
#include "util/program_files.h"

PopupWindow::PopupWindow(PageBridge& bridge) : browser(QStringLiteral("Edge浏览框1"), 102) {
    set_client_size(900, 580);
    set_resizable(true);
    set_close_box(true);
    set_minimize_box(true);
    set_maximize_box(true);
    set_always_on_top(true);
    set_icon(resource_numbers::kTrayIcon);

    // Same size as the client area above, so the control fills it before any resize is reported.
    browser.set_designed_geometry(0, 0, 900, 580);
    browser.settings.scripts_enabled = true;
    browser.settings.dev_tools_enabled = false;
    browser.settings.default_context_menus_enabled = false;
    browser.messages_at_once = true;  // the bridge copes (see PageBridge::receive)

    events.size_changed = [this] { fit_browser_control(); };
    // The document's title names this window; a title posted as action "2" goes through the bridge
    // to the window that owns the bridge.
    browser.title_changed = [this](framework::BrowserControl*, const QString& title) {
        set_title(title);
    };
    browser.close_requested = [this](framework::BrowserControl*) { post_close(); };
    // The capture refers to the caller's bridge, not to the constructor's parameter, so the bridge
    // must outlive every message and page error delivered here.
    browser.web_message = [&bridge](framework::BrowserControl* sender, const QString& text,
                                    const QString& origin) {
        bridge.receive(sender, text, origin);
    };
    browser.page_error = [&bridge](framework::BrowserControl* sender, const QString& message,
                                   const QString& source, int line) {
        bridge.report_page_error(sender, message, source, line);
    };
}

void PopupWindow::create_controls(QWidget* window) { browser.create(window); }

void PopupWindow::fit_browser_control() {
    // Without a window there is no size to read, so the control keeps the one it has.
    if (!window()) return;
    browser.set_width(window()->width());
    browser.set_height(window()->height());
}
