#include <unistd.h>

#include <QFileInfo>

#include "platform/paths.h"

namespace platform {

QString ProgramPath() {
    // Read once: after the running file has been renamed (an update moves it
    // aside), /proc/self/exe names the new name, while the program keeps
    // working with the name it was started under.
    static const QString path = [] {
        char buffer[4096];
        const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (n <= 0) return QString();
        QString p = QString::fromUtf8(buffer, n);
        // The kernel appends " (deleted)" once the file is gone.
        if (p.endsWith(QStringLiteral(" (deleted)")) && !QFileInfo::exists(p)) p.chop(10);
        return p;
    }();
    return path;
}

QString ProgramDirectory() {
    const QString path = ProgramPath();
    const qsizetype cut = path.lastIndexOf(PathSeparator());
    return cut < 0 ? QString() : path.left(cut);
}

QString ProgramFileName() {
    const QString path = ProgramPath();
    return path.mid(path.lastIndexOf(PathSeparator()) + 1);
}

QString InProgramDirectory(const QString& file_name) {
    const QString folder = ProgramDirectory();
    if (folder.isEmpty()) return QString();
    return folder + PathSeparator() + file_name;
}

QChar PathSeparator() { return QLatin1Char('/'); }

QString ShortcutExtension() { return QStringLiteral(".desktop"); }
QString ScriptExtension() { return QStringLiteral(".sh"); }
QString ExecutableExtension() { return QString(); }

}  // namespace platform
