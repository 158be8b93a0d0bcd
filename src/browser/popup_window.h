#pragma once
// A window that a page of the browser window opened (window.open, a link with
// target=_blank): that page in a plain window of the program, as the browser
// control of the Windows host opens such pages when the host leaves the
// request to it.

#include "framework/browser_control.h"
#include "framework/form.h"

class PageBridge;
class QWidget;

class PopupWindow : public framework::Form {
public:
    /// Sets the form up (resizable, always on top, the browser window's icon
    /// 502, titled by its page) and binds its handlers: what its page posts
    /// goes to bridge, the opening window's. window.close() in its page
    /// closes it.
    explicit PopupWindow(PageBridge& bridge);

    /// The browser control that shows the page; the engine gives it its page.
    framework::BrowserControl browser;

    /// Size changed: the control fills the client area.
    void fit_browser_control();

protected:
    void create_controls(QWidget* window) override;
};
