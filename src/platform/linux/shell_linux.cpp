#include <QDir>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/shell.h"

namespace platform {

namespace {

// A value in a desktop entry may hold any character but a line break; the
// Exec key additionally needs quoting so that a path with blanks, quotes or
// dollar signs stays one argument (desktop entry specification, "Exec key").
QString QuoteExecArgument(const QString& path) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // The desktop entry layer unescapes backslashes once more before the Exec
    // layer sees them, so every backslash is doubled again; % needs doubling
    // because it introduces field codes.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted;
}

QString EntryValue(QString text) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

// TryExec is a plain string, not an Exec argument: only the string escapes.
QString StringValue(const QString& text) {
    QString escaped = EntryValue(text);
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    if (escaped.startsWith(QLatin1Char(' '))) escaped.replace(0, 1, QStringLiteral("\\s"));
    return escaped;
}

bool CommitEntry(const QString& path, const QString& text, bool executable) {
    // The mode is the new file's own: an entry an earlier version wrote
    // executable is an autostart entry the session warns about at every
    // login. An entry as it should be is kept (the shortcuts are kept at
    // every start).
    const QByteArray bytes = text.toUtf8();
    const QFileDevice::Permissions mode = executable ? kProgramMode : kTextMode;
    QByteArray present;
    if (ReadRegularFile(path, &present) == ReadResult::Read && present == bytes &&
        FileMode(path) == mode && FileOwnedByUser(path))
        return true;
    QString error;
    if (!WriteNewFile(path, bytes, mode, &error)) {
        qCWarning(LogPlatform) << "desktop entry not written:" << path << error;
        return false;
    }
    return true;
}

bool WriteDesktopEntry(const QString& path, const QString& name, const QString& target,
                       const LauncherDetails& details, bool executable) {
    // A desktop entry is UTF-8 and has no escape for other bytes: a program
    // in a folder named in another code page gets no entry.
    if (HasForeignBytes(target) || HasForeignBytes(name)) {
        qCWarning(LogPlatform) << "desktop entry not written:" << path
                               << "the program's path is not UTF-8:" << target;
        return false;
    }
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\n");
    text += QStringLiteral("Name=") + EntryValue(name) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + EntryValue(QuoteExecArgument(target)) + QLatin1Char('\n');
    text += QStringLiteral("TryExec=") + StringValue(target) + QLatin1Char('\n');
    if (!details.icon.isEmpty())
        text += QStringLiteral("Icon=") + EntryValue(details.icon) + QLatin1Char('\n');
    if (!details.comment.isEmpty())
        text += QStringLiteral("Comment=") + EntryValue(details.comment) + QLatin1Char('\n');
    if (!details.categories.isEmpty())
        text += QStringLiteral("Categories=") + EntryValue(details.categories) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    return CommitEntry(path, text, executable);
}

bool MakeParentFolder(const QString& path) {
    // A fresh home may lack the folder (the desktop folder is made by the
    // desktop session at first login, which a till PC may never have had).
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    return cut > 0 && QDir().mkpath(path.left(cut));
}

QString BaseName(const QString& path) {
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) name.truncate(dot);
    return name;
}

QString SystemAutostartFolder() {
    // The first folder of the list is the most important one; relative
    // entries are to be ignored (base directory specification).
    for (const QString& folder :
         qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (folder.startsWith(QLatin1Char('/'))) return folder + QStringLiteral("/autostart");
    }
    return QStringLiteral("/etc/xdg/autostart");
}

QString UserDataFolder() {
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.startsWith(QLatin1Char('/'))) return data;
    const QString home = qEnvironmentVariable("HOME");
    return home.startsWith(QLatin1Char('/')) ? home + QStringLiteral("/.local/share") : QString();
}

}  // namespace

bool RegisterAutostart(const QString& entry_name, const QString& program_path,
                       const LauncherDetails& details) {
    if (!RunningAsRoot() || entry_name.isEmpty()) return false;
    const QString folder = SystemAutostartFolder();
    if (!QDir().mkpath(folder)) return false;
    return WriteDesktopEntry(folder + QLatin1Char('/') + entry_name + QStringLiteral(".desktop"),
                             entry_name, program_path, details, false);
}

bool CreateShortcut(const QString& shortcut_path, const QString& target_path,
                    const LauncherDetails& details) {
    if (shortcut_path.isEmpty()) return false;
    MakeParentFolder(shortcut_path);
    return WriteDesktopEntry(shortcut_path, BaseName(shortcut_path), target_path, details, true);
}

bool CreateAutostartShortcut(const QString& shortcut_path, const QString& target_path,
                             const LauncherDetails& details) {
    if (shortcut_path.isEmpty()) return false;
    MakeParentFolder(shortcut_path);
    return WriteDesktopEntry(shortcut_path, BaseName(shortcut_path), target_path, details, false);
}

bool MaskAutostartEntry(const QString& entry_path) {
    if (entry_path.isEmpty() || !MakeParentFolder(entry_path)) return false;
    return CommitEntry(entry_path,
                       QStringLiteral("[Desktop Entry]\nType=Application\nName=") +
                           EntryValue(BaseName(entry_path)) + QStringLiteral("\nHidden=true\n"),
                       false);
}

bool InstallUserIcon(const QString& icon_name, const QByteArray& png) {
    // PNG signature, then the IHDR chunk: width and height, big-endian, at
    // bytes 16 and 20.
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (icon_name.isEmpty() || png.size() < 24 || !png.startsWith(signature) ||
        png.mid(12, 4) != "IHDR")
        return false;
    const auto be32 = [&png](int at) {
        return (quint32(quint8(png[at])) << 24) | (quint32(quint8(png[at + 1])) << 16) |
               (quint32(quint8(png[at + 2])) << 8) | quint32(quint8(png[at + 3]));
    };
    const quint32 width = be32(16);
    if (width == 0 || width > 4096 || be32(20) != width) return false;
    const QString data = UserDataFolder();
    if (data.isEmpty()) return false;
    const QString folder = data + QStringLiteral("/icons/hicolor/%1x%1/apps").arg(width);
    const QString path = folder + QLatin1Char('/') + icon_name + QStringLiteral(".png");
    QByteArray existing;
    if (ReadRegularFile(path, &existing) == ReadResult::Read && existing == png) return true;
    if (!QDir().mkpath(folder)) return false;
    QString error;
    if (!WriteNewFile(path, png, kTextMode, &error)) {
        qCWarning(LogPlatform) << "icon not written:" << path << error;
        return false;
    }
    return true;
}

}  // namespace platform
