/*
 * Turns a folder number into a path. The number picks a name from a fixed table, and the
 * lower-cased name is then resolved by the first step that fits: two names with a rule of their
 * own, an environment variable of that name, and last the common or the user's shell folders.
 */
#include "util/special_folder.h"

#include "platform/folders.h"
#include "platform/system.h"
#include "util/text.h"

#include <algorithm>

namespace {

// The position is the interface: number n means entry n - 1, so an entry inserted or moved changes
// the folder callers get.
constexpr const char16_t* kFolderNames[43] = {
    u"AppData",          u"Cache",
    u"CD Burning",       u"Cookies",
    u"Desktop",          u"Favorites",
    u"Fonts",            u"History",
    u"Local AppData",    u"Local Settings",
    u"My Music",         u"My Pictures",
    u"My Video",         u"NetHood",
    u"Personal",         u"PrintHood",
    u"Programs",         u"Recent",
    u"SendTo",           u"Start Menu",
    u"Startup",          u"Templates",
    u"Common Administrative Tools",
    u"Common AppData",   u"Common Desktop",
    u"Common Documents", u"Common Favorites",
    u"Common Programs",  u"Common Start Menu",
    u"Common Startup",   u"Common Templates",
    u"CommonMusic",      u"CommonPictures",
    u"CommonVideo",      u"Temp",
    u"WinDir",           u"System32",
    u"USERPROFILE",      u"ALLUSERSPROFILE",
    u"ProgramFiles",     u"CommonProgramFiles",
    u"SystemDrive",      u"软件安装目录",
};

QString LowerAscii(QString text) {
    for (QChar& c : text)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
    return text;
}

}  // namespace

QString SpecialFolder(int number) {
    // Numbers out of range are held at the ends: 0 and below act as 1 (AppData), 44 and above as
    // 43, the program's folder.
    const int index = std::clamp(number, 1, 43) - 1;
    const QString name = LowerAscii(QString::fromUtf16(kFolderNames[index]));
    if (name == u"软件安装目录") return platform::ProgramDirectory();
    // The result keeps its trailing separator and is empty when ComSpec holds none.
    if (name == u"system32") return FolderOfPath(platform::EnvironmentValue(QStringLiteral("ComSpec")));
    const QString from_environment = platform::EnvironmentValue(name);
    if (!from_environment.isEmpty()) return from_environment;
    // Also catches "commonprogramfiles" when the environment has no value for it.
    if (name.startsWith(u"common")) return platform::CommonShellFolder(name);
    return platform::UserShellFolder(name);
}
