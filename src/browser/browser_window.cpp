#include "browser/browser_window.h"

rg_LiuLanQiChuangKou::rg_LiuLanQiChuangKou() {
    set_title(QStringLiteral("体彩兑奖R27"));
    set_client_size(900, 580);
    set_always_on_top(true);
}
