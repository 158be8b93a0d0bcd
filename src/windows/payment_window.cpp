#include "windows/payment_window.h"

rg_ZhiFuChuangKou::rg_ZhiFuChuangKou() {
    set_title(QStringLiteral("支付宝扫一扫 兑换奖金"));
    set_client_size(305, 390);
    set_always_on_top(true);
    set_minimize_box(false);
    set_maximize_box(false);
}
