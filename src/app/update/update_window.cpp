#include "app/update/update_window.h"

#include "windows/main_window.h"

rg_GengXinChuangKou::rg_GengXinChuangKou(rg_my_main_window& main_window)
    : main_window_(main_window) {
    set_title(QStringLiteral("更新窗口"));
    set_client_size(600, 333);
    set_resizable(false);
    set_maximize_box(false);
}
