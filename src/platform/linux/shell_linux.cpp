#include "platform/shell.h"

#include "platform/folders.h"
#include "platform/system.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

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

bool WriteDesktopEntry(const QString& path, const QString& name, const QString& target,
                       bool executable) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\n");
    text += QStringLiteral("Name=") + EntryValue(name) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + EntryValue(QuoteExecArgument(target)) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    file.write(text.toUtf8());
    if (!file.commit()) return false;
    if (executable) MakeExecutable(path);
    return true;
}

QString BaseName(const QString& path) {
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) name.truncate(dot);
    return name;
}

}  // namespace

bool RegisterAutostart(const QString& entry_name, const QString& program_path) {
    const QString folder = UserShellFolder(QStringLiteral("startup"));
    if (folder.isEmpty() || entry_name.isEmpty()) return false;
    if (!QDir().mkpath(folder)) return false;
    return WriteDesktopEntry(folder + QLatin1Char('/') + entry_name + QStringLiteral(".desktop"),
                             entry_name, program_path, false);
}

bool CreateShortcut(const QString& shortcut_path, const QString& target_path) {
    if (shortcut_path.isEmpty()) return false;
    // A fresh home may lack the folder (the desktop folder is made by the
    // desktop session at first login, which a till PC may never have had).
    QDir().mkpath(shortcut_path.left(shortcut_path.lastIndexOf(QLatin1Char('/'))));
    return WriteDesktopEntry(shortcut_path, BaseName(shortcut_path), target_path, true);
}

}  // namespace platform
