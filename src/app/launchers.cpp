/*
 * Writes and removes the launchers: the shortcuts in the user's desktop and startup folders, and
 * the machine-wide autostart entry. The writers take icon, comment and categories from Launcher(),
 * and file names are built from the same constants and MachineAutostartName() when writing and
 * when removing, so a name changed in one place must still be found in the other. Failed writes
 * are logged and not reported to the caller.
 */
#include "app/launchers.h"

#include "app/log.h"
#include "framework/resources.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/program_image.h"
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

// Cuts at the last dot only: "a.b.bin" gives "a.b". A name without a dot (-1) or with its only dot
// in front (0) stays whole, since cutting at 0 would leave an empty name.
QString MachineAutostartName() {
    const QString file_name = platform::ProgramFileName();
    const qsizetype dot = file_name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? file_name.left(dot) : file_name;
}

void RegisterMachineAutostart(const QString& target) {
    if (!platform::RunningAsRoot()) {
        qCInfo(LogApp) << "system autostart entry not written (needs root)";
        return;
    }
    // Every user's session starts it: a program in root's home would fail
    // for all of them.
    if (!platform::RunnableByEveryone(target)) {
        qCWarning(LogApp) << "system autostart entry not written:" << target
                          << "cannot be run by every user";
        return;
    }
    if (!platform::RegisterAutostart(MachineAutostartName(), target, Launcher()))
        qCWarning(LogApp) << "system autostart entry not written for" << target;
}

// Each step stands alone: a failed one is logged and the next still runs, and an empty folder path
// skips only the steps that need that folder.
void KeepShortcuts(const QString& target) {
    const QString desktop = platform::UserShellFolder(QStringLiteral("desktop"));
    const QString startup = platform::UserShellFolder(QStringLiteral("startup"));
    const QString ext = platform::ShortcutExtension();
    const QChar sep = platform::PathSeparator();
    // Installed under the same name that the shortcuts carry in their icon field, so that they
    // find it.
    if (!platform::InstallUserIcon(
            Launcher().icon,
            framework::LoadResourceBytes(resource_numbers::kProgramIcon, framework::kResourceIcon)))
        qCWarning(LogApp) << "program icon not installed into the icon theme";
    const QString name = kShortcutName.toString() + ext;
    if (!desktop.isEmpty() && !platform::CreateShortcut(desktop + sep + name, target, Launcher()))
        qCWarning(LogApp) << "shortcut not written:" << desktop + sep + name;
    if (!startup.isEmpty()) {
        if (!platform::CreateAutostartShortcut(startup + sep + name, target, Launcher()))
            qCWarning(LogApp) << "shortcut not written:" << startup + sep + name;
        // The startup shortcut is this user's one start at login: the
        // machine-wide entry (written by a run as root) stays out of it.
        const QString mask = startup + sep + MachineAutostartName() + ext;
        // The mask must bear the name RegisterMachineAutostart registers under; with another name
        // it would not cover that entry, and a login could start the program twice.
        if (!platform::MaskAutostartEntry(mask))
            qCWarning(LogApp) << "machine-wide autostart entry not masked:" << mask;
    }
    if (!desktop.isEmpty())
        platform::RemoveFile(desktop + sep + kObsoleteShortcutName.toString() + ext);
}

// Tries three names in each of the two folders, six paths at most, and logs those that RemoveFile
// reports as removed. MachineAutostartName() is there for the mask in the startup folder; the
// machine-wide entry itself is not touched.
void RemoveShortcuts() {
    const QString ext = platform::ShortcutExtension();
    const QChar sep = platform::PathSeparator();
    QStringList removed;
    for (const char* kind : {"desktop", "startup"}) {
        const QString folder = platform::UserShellFolder(QString::fromLatin1(kind));
        if (folder.isEmpty()) continue;
        for (const QString& name :
             {kShortcutName.toString(), kObsoleteShortcutName.toString(), MachineAutostartName()}) {
            const QString path = folder + sep + name + ext;
            if (platform::RemoveFile(path)) removed << path;
        }
    }
    qCInfo(LogApp) << "launchers removed:" << removed;
}
