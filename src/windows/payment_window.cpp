#include "windows/payment_window.h"

#include <QWidget>

#include "util/program_files.h"
#include "util/text.h"

rg_ZhiFuChuangKou::rg_ZhiFuChuangKou() : browser(QStringLiteral("Edge浏览框1"), 101) {
    set_title(QStringLiteral("支付宝扫一扫 兑换奖金"));
    set_client_size(305, 390);
    set_resizable(true);
    set_close_box(true);
    set_minimize_box(false);
    set_maximize_box(false);
    set_always_on_top(true);
    set_icon(resource_numbers::kPaymentIcon);
    set_background_color(QColor(255, 255, 255));

    browser.set_designed_geometry(0, 0, 256, 450);
    browser.settings.scripts_enabled = true;
    browser.settings.dev_tools_enabled = false;

    events.created = [this] { on_created(); };
    events.size_changed = [this] { fit_browser_control(); };
}

void rg_ZhiFuChuangKou::create_controls(QWidget* window) { browser.create(window); }

void rg_ZhiFuChuangKou::on_created() {
    // A copy is trimmed; the main window's payment_address stays as it is.
    QString address = payment_address_ ? *payment_address_ : QString();
    browser.navigate(TrimBoth(address));
}

void rg_ZhiFuChuangKou::fit_browser_control() {
    // The outer size at top -30 is what, with the frame and caption of the
    // system the program was written for, hides the page's uppermost 30
    // pixels above the client area and reaches its right and bottom edges.
    // Here the window manager's frame has a size of its own, so the control
    // is sized on the client area: 30 pixels up, to its right and bottom.
    const QWidget* client = window();
    if (!client) return;
    browser.set_width(client->width());
    browser.set_height(client->height() + 30);
    browser.set_top(-30);
}
