#pragma once
// The tray menu: restart, offline payment code, maintenance station, exit.

#include <QString>

#include "framework/menu.h"

/// Menu command numbers of the tray menu.
enum TrayMenuCommand : int {
    kCommandTrayRoot = 20000,
    kCommandExit = 20001,
    kCommandMaintenanceStation = 20002,
    kCommandRestart = 20003,
    kCommandOfflinePaymentCode = 20004,
};

class rg_CaiChanLei : public framework::Menu {
public:
    /// Version "2" and five items: the root "托盘菜单类1" (level 0) holding
    /// 重启自身, 离线付款码, 打开运维站 and 退出 (level 1); 61 lines.
    QString definition_text() const override;
};
