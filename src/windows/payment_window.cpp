#include "windows/payment_window.h"

#include "util/text.h"

rg_ZhiFuChuangKou::rg_ZhiFuChuangKou() : browser(QStringLiteral("Edge浏览框1"), 101) {
    set_title(QStringLiteral("支付宝扫一扫 兑换奖金"));
    set_client_size(305, 390);
    set_resizable(true);
    set_close_box(true);
    set_minimize_box(false);
    set_maximize_box(false);
    set_always_on_top(true);
    set_icon(503);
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
    const QRect outer = outer_rect();
    if (outer.isEmpty()) return;
    browser.set_width(outer.width());
    browser.set_height(outer.height());
    browser.set_top(-30);
}
