#include "windows/tray_menu.h"

#include <QStringList>

namespace {

// The 12 lines of an ordinary item: no further text, no shortcut, not a
// separator, no check mark, enabled, no image.
QStringList Item(int level, const QString& caption, int command) {
    QStringList lines{QString::number(level), caption, caption, QString::number(command)};
    lines << QString() << QString();  // further text, shortcut key
    // Ctrl, Shift, separator, check mark, disabled; then the image number.
    for (int flag = 0; flag < 5; ++flag) lines << QStringLiteral("0");
    lines << QStringLiteral("-1");
    return lines;
}

}  // namespace

QString rg_CaiChanLei::definition_text() const {
    QStringList lines{QStringLiteral("2")};
    lines += Item(0, QStringLiteral("托盘菜单类1"), kCommandTrayRoot);
    lines += Item(1, QStringLiteral("重启自身"), kCommandRestart);
    lines += Item(1, QStringLiteral("离线付款码"), kCommandOfflinePaymentCode);
    lines += Item(1, QStringLiteral("打开运维站"), kCommandMaintenanceStation);
    lines += Item(1, QStringLiteral("退出"), kCommandExit);
    return lines.join(QLatin1Char('\n'));
}
