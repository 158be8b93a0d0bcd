#include "windows/main_window.h"

rg_my_main_window::rg_my_main_window() {
    set_title(QStringLiteral("我的主窗口"));
    set_client_size(48, 48);
    set_frameless(true);
    set_always_on_top(true);
    set_drag_by_body(true);
}
