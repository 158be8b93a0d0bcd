#pragma once
// What the browser window needs of its owner: the page bridge stores the
// payment page address and opens and places the payment window, both of which
// belong to the main window. Declared here so that browser/ does not depend
// on windows/; the main window implements it and hands it over when it
// constructs the browser window.

#include <QString>

#include "platform/desktop.h"

class BrowserHost {
public:
    virtual ~BrowserHost() = default;

    /// Stores address, unchanged, as the main window's payment address.
    virtual void set_payment_address(const QString& address) = 0;
    /// Opens the payment window as an unowned top-level window at the default
    /// place with an outer size of 305 x 390 pixels (unscaled). Does nothing
    /// when it is already open: it keeps the page it loaded.
    virtual void open_payment_window() = 0;
    /// The payment window's native window; 0 while it is closed.
    virtual platform::WindowHandle payment_window_handle() const = 0;
};
