#include "browser/browser_window.h"

#include "pos/pos_terminal.h"

rg_LiuLanQiChuangKou::rg_LiuLanQiChuangKou() {
    set_title(QStringLiteral("体彩兑奖R27"));
    set_client_size(900, 580);
    set_always_on_top(true);
}

QString rg_LiuLanQiChuangKou::query_identity() { return pos::query_identity(); }
QString rg_LiuLanQiChuangKou::scan_pos_window() { return pos::scan_pos_window(); }
QString rg_LiuLanQiChuangKou::read_operator_code() { return pos::read_operator_code(); }
QStringList rg_LiuLanQiChuangKou::split_lines(const QString& text) { return pos::split_lines(text); }
