/*
 * Links the browser window's host interface to the payment window for as long as the object lives:
 * the constructor registers it with both windows and the destructor withdraws it. The address must
 * be stored before the payment window opens, because that window reads it in its created event.
 */
#include "windows/main_window_host.h"

#include "browser/browser_window.h"
#include "windows/payment_window.h"

namespace {

// The payment window's outer size, passed as it is (not scaled).
constexpr int kPaymentOuterWidth = 305;
constexpr int kPaymentOuterHeight = 390;

}  // namespace

MainWindowHost::MainWindowHost(rg_LiuLanQiChuangKou& browser_window,
                               rg_ZhiFuChuangKou& payment_window, QString& payment_address)
    : browser_window_(browser_window),
      payment_window_(payment_window),
      payment_address_(payment_address) {
    browser_window_.set_host(this);
    // A pointer to the caller's string, not a copy, so later assignments are seen.
    payment_window_.set_payment_address_source(&payment_address_);
}

MainWindowHost::~MainWindowHost() {
    // Another host set in the meantime is left in place.
    if (browser_window_.host() == this) browser_window_.set_host(nullptr);
    payment_window_.set_payment_address_source(nullptr);
}

void MainWindowHost::set_payment_address(const QString& address) { payment_address_ = address; }

void MainWindowHost::open_payment_window() {
    payment_window_.open(kPaymentOuterWidth, kPaymentOuterHeight);
}

platform::WindowHandle MainWindowHost::payment_window_handle() const {
    return payment_window_.handle();
}
