#include "app/launchers.h"

#include <QFile>

#include "app/log.h"
#include "framework/resources.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "util/program_files.h"

namespace {

constexpr QStringView kShortcutName = u"Halvane体彩G3";
constexpr QStringView kObsoleteShortcutName = u"Halvane体彩兑奖G3";

}  // namespace

// What the launchers say besides name and command; the icon is the program's
// own, put into the user's icon theme under the program's name.
platform::LauncherDetails Launcher() {
    platform::LauncherDetails details;
    details.icon = QStringLiteral("r27-desktop");
    details.comment = QStringLiteral("体彩终端助手");
    details.categories = QStringLiteral("Office;Finance;");
    return details;
}

void KeepShortcuts() {
    const QString target = platform::ProgramPath();
    const QString desktop = platform::UserShellFolder(QStringLiteral("desktop"));
    const QString startup = platform::UserShellFolder(QStringLiteral("startup"));
    const QString ext = platform::ShortcutExtension();
    const QChar sep = platform::PathSeparator();
    if (!platform::InstallUserIcon(
            Launcher().icon,
            framework::LoadResourceBytes(resource_numbers::kProgramIcon, framework::kResourceIcon)))
        qCWarning(LogApp) << "program icon not installed into the icon theme";
    const auto keep = [&](const QString& folder) {
        const QString shortcut = folder + sep + kShortcutName.toString() + ext;
        if (!folder.isEmpty() && !platform::CreateShortcut(shortcut, target, Launcher()))
            qCWarning(LogApp) << "shortcut not written:" << shortcut;
    };
    keep(desktop);
    keep(startup);
    if (!desktop.isEmpty()) QFile::remove(desktop + sep + kObsoleteShortcutName.toString() + ext);
}
