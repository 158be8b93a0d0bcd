#include "util/known_folder.h"

#include <algorithm>

#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "util/text.h"

namespace {

// Position is the key: number n reads entry n - 1, so inserting or reordering names changes what
// callers' numbers mean.
constexpr const char16_t* kFolderNames[43] = {
    u"AppData",                      // 1
    u"Cache",                        // 2
    u"CD Burning",                   // 3
    u"Cookies",                      // 4
    u"Desktop",                      // 5
    u"Favorites",                    // 6
    u"Fonts",                        // 7
    u"History",                      // 8
    u"Local AppData",                // 9
    u"Local Settings",               // 10
    u"My Music",                     // 11
    u"My Pictures",                  // 12
    u"My Video",                     // 13
    u"NetHood",                      // 14
    u"Personal",                     // 15
    u"PrintHood",                    // 16
    u"Programs",                     // 17
    u"Recent",                       // 18
    u"SendTo",                       // 19
    u"Start Menu",                   // 20
    u"Startup",                      // 21
    u"Templates",                    // 22
    u"Common Administrative Tools",  // 23
    u"Common AppData",               // 24
    u"Common Desktop",               // 25
    u"Common Documents",             // 26
    u"Common Favorites",             // 27
    u"Common Programs",              // 28
    u"Common Start Menu",            // 29
    u"Common Startup",               // 30
    u"Common Templates",             // 31
    u"CommonMusic",                  // 32
    u"CommonPictures",               // 33
    u"CommonVideo",                  // 34
    u"Temp",                         // 35
    u"WinDir",                       // 36
    u"System32",                     // 37
    u"USERPROFILE",                  // 38
    u"ALLUSERSPROFILE",              // 39
    u"ProgramFiles",                 // 40
    u"CommonProgramFiles",           // 41
    u"SystemDrive",                  // 42
    u"软件安装目录",                 // 43
};

// Shifts only A to Z by 32 ("A" 65 becomes "a" 97); other characters, the Chinese name included,
// stay as they are and still match the comparison in SpecialFolder.
QString LowerAscii(QString text) {
    for (QChar& c : text)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
    return text;
}

}  // namespace

QString SpecialFolder(int number) {
    // Clamping comes before the subtraction, so the index stays within 0 to 42: 0 gives 0, 37
    // gives 36, 99 gives 42.
    const int index = std::clamp(number, 1, 43) - 1;
    const QString name = LowerAscii(QString::fromUtf16(kFolderNames[index]));
    if (name == u"软件安装目录") return platform::ProgramDirectory();
    // Returns even when the result is empty, so a variable named "system32" or a shell folder is
    // not consulted.
    if (name == u"system32")
        return FolderOfPath(platform::EnvironmentValue(QStringLiteral("ComSpec")));
    const QString from_environment = platform::EnvironmentValue(name);
    if (!from_environment.isEmpty()) return from_environment;
    // The prefix has no space, so "commonmusic" and "commonprogramfiles" take this branch as well
    // as "common desktop"; "allusersprofile" does not and goes to the user lookup.
    if (name.startsWith(u"common")) return platform::CommonShellFolder(name);
    return platform::UserShellFolder(name);
}
