#pragma once
// The payment window: one payment page in a small always-on-top window.

#include <QString>

#include "framework/browser_control.h"
#include "framework/form.h"

class QWidget;

class rg_ZhiFuChuangKou : public framework::Form {
public:
    /// Sets the form up ("支付宝扫一扫 兑换奖金", 305 x 390, resizable, no
    /// minimise or maximise box, always on top, icon 503, white) and binds its
    /// handlers.
    rg_ZhiFuChuangKou();

    /// The browser control "Edge浏览框1" (101).
    framework::BrowserControl browser;

    /// The text the created event loads: the main window's payment_address.
    /// Set by the main window when it constructs this one; unset, the window
    /// opens on an empty page.
    void set_payment_address_source(const QString* payment_address) {
        payment_address_ = payment_address;
    }

    /// Created: loads the payment address, trimmed at both ends.
    void on_created();
    /// Size changed: the control starts 30 pixels above the client area and
    /// reaches its right and bottom edges.
    void fit_browser_control();

protected:
    void create_controls(QWidget* window) override;

private:
    const QString* payment_address_ = nullptr;
};
