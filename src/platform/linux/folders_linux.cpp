#include <QFile>

#include "platform/folders.h"

namespace platform {

namespace {

QString Home() { return qEnvironmentVariable("HOME"); }

QString BaseDir(const char* variable, const char* fallback_under_home) {
    const QString value = qEnvironmentVariable(variable);
    // The base directory specification ignores relative values.
    if (value.startsWith(QLatin1Char('/'))) return value;
    const QString home = Home();
    if (home.isEmpty()) return QString();
    return home + QLatin1Char('/') + QLatin1String(fallback_under_home);
}

QString ConfigHome() { return BaseDir("XDG_CONFIG_HOME", ".config"); }
QString DataHome() { return BaseDir("XDG_DATA_HOME", ".local/share"); }
QString CacheHome() { return BaseDir("XDG_CACHE_HOME", ".cache"); }

// A user directory from "user-dirs.dirs", e.g. the line
//   XDG_DESKTOP_DIR="$HOME/Schreibtisch"
// gives "$HOME" expanded; a missing file or key falls back to $HOME/<fallback>.
QString UserDir(const QString& key, const char* fallback) {
    const QString home = Home();
    QFile file(ConfigHome() + QStringLiteral("/user-dirs.dirs"));
    if (!ConfigHome().isEmpty() && file.open(QIODevice::ReadOnly)) {
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        const QString prefix = QStringLiteral("XDG_") + key + QStringLiteral("_DIR=");
        for (QString line : lines) {
            line = line.trimmed();
            if (!line.startsWith(prefix)) continue;
            QString value = line.mid(prefix.size());
            if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) &&
                value.endsWith(QLatin1Char('"')))
                value = value.mid(1, value.size() - 2);
            if (value.startsWith(QStringLiteral("$HOME"))) value = home + value.mid(5);
            if (value.startsWith(QLatin1Char('/'))) return value;
        }
    }
    if (home.isEmpty()) return QString();
    return home + QLatin1Char('/') + QLatin1String(fallback);
}

}  // namespace

QString UserShellFolder(const QString& lower_name) {
    // The per-user shell folders and where a Linux desktop keeps the same thing.
    if (lower_name == u"desktop") return UserDir(QStringLiteral("DESKTOP"), "Desktop");
    if (lower_name == u"personal") return UserDir(QStringLiteral("DOCUMENTS"), "Documents");
    if (lower_name == u"my music") return UserDir(QStringLiteral("MUSIC"), "Music");
    if (lower_name == u"my pictures") return UserDir(QStringLiteral("PICTURES"), "Pictures");
    if (lower_name == u"my video") return UserDir(QStringLiteral("VIDEOS"), "Videos");
    if (lower_name == u"templates") return UserDir(QStringLiteral("TEMPLATES"), "Templates");
    // Profile and temporary folders are environment variables on the system
    // the program was first written for, so an environment lookup finds them
    // there; here the same places go by other names.
    if (lower_name == u"userprofile") return Home();
    if (lower_name == u"temp") {
        const QString tmpdir = qEnvironmentVariable("TMPDIR");
        return tmpdir.startsWith(QLatin1Char('/')) ? tmpdir : QStringLiteral("/tmp");
    }
    if (lower_name == u"appdata") return ConfigHome();
    if (lower_name == u"local appdata" || lower_name == u"local settings") return DataHome();
    if (lower_name == u"cache") return CacheHome();
    if (lower_name == u"startup") {
        const QString c = ConfigHome();
        return c.isEmpty() ? c : c + QStringLiteral("/autostart");
    }
    if (lower_name == u"programs" || lower_name == u"start menu") {
        const QString d = DataHome();
        return d.isEmpty() ? d : d + QStringLiteral("/applications");
    }
    if (lower_name == u"fonts") {
        const QString d = DataHome();
        return d.isEmpty() ? d : d + QStringLiteral("/fonts");
    }
    if (lower_name == u"recent") {
        const QString d = DataHome();
        return d.isEmpty() ? d : d + QStringLiteral("/recently-used.xbel");
    }
    // "CD Burning", "Cookies", "Favorites", "History", "NetHood", "PrintHood",
    // "SendTo" have no counterpart on this desktop.
    return QString();
}

QString CommonShellFolder(const QString& lower_name) {
    if (lower_name == u"common appdata") return QStringLiteral("/etc/xdg");
    if (lower_name == u"common startup") return QStringLiteral("/etc/xdg/autostart");
    if (lower_name == u"common programs" || lower_name == u"common start menu")
        return QStringLiteral("/usr/share/applications");
    if (lower_name == u"common templates") return QStringLiteral("/usr/share/templates");
    // "Common Administrative Tools", "Common Desktop", "Common Documents",
    // "Common Favorites", "CommonMusic", "CommonPictures", "CommonVideo": none.
    return QString();
}

}  // namespace platform
