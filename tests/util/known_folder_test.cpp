#include "util/known_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <map>
#include <string>

using namespace Qt::Literals::StringLiterals;

namespace {

// Sets and unsets environment variables for one test and puts the old
// values back afterwards.
class Environment {
public:
    // A variable that did not exist before is removed again, not left behind as an empty one.
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value.first)
                ::setenv(name.c_str(), value.second.c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    void Set(const std::string& name, const QString& value) {
        Save(name);
        ::setenv(name.c_str(), value.toUtf8().constData(), 1);
    }
    void Unset(const std::string& name) {
        Save(name);
        ::unsetenv(name.c_str());
    }

private:
    void Save(const std::string& name) {
        // Only the first change of a name is recorded. APPDATA is unset in SetUp and then set by a
        // test; saving again would keep the fixture's state instead of the original value.
        if (saved_.count(name)) return;
        const char* value = std::getenv(name.c_str());
        // The text is copied because getenv's pointer may not outlast the next setenv.
        saved_[name] = {value != nullptr, value ? value : ""};
    }
    // Name to (was it set, old value).
    std::map<std::string, std::pair<bool, std::string>> saved_;
};

class SpecialFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        env_.Set("HOME", home_.path());
        env_.Set("XDG_CONFIG_HOME", home_.path() + u"/.config"_s);
        QDir().mkpath(home_.path() + u"/.config"_s);
        QFile dirs(home_.path() + u"/.config/user-dirs.dirs"_s);
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
        dirs.close();
        // Names are case-sensitive on Linux but the lookup takes any letter case, so several
        // spellings have to go.
        for (const char* name : {"APPDATA", "AppData", "ComSpec", "COMSPEC", "WINDIR", "windir",
                                 "USERPROFILE", "DESKTOP", "Desktop", "STARTUP", "Startup",
                                 "COMMON APPDATA", "Common AppData", "TEMP", "TMP", "temp"})
            env_.Unset(name);
    }
    // Declared before env_, so it is destroyed after it: HOME is put back before the folder it
    // pointed to is deleted.
    QTemporaryDir home_;
    Environment env_;
};

QString RunningProgramFolder() {
    return QFileInfo(QFileInfo(u"/proc/self/exe"_s).symLinkTarget()).path();
}

TEST_F(SpecialFolderTest, NumbersAreClampedIntoTheTable) {
    // Numbers below 1 act as 1, and 99 acts as 43, the last entry.
    env_.Set("APPDATA", u"/env/appdata"_s);
    EXPECT_EQ(SpecialFolder(-7), u"/env/appdata"_s);
    EXPECT_EQ(SpecialFolder(0), u"/env/appdata"_s);
    EXPECT_EQ(SpecialFolder(1), u"/env/appdata"_s);
    EXPECT_EQ(SpecialFolder(43), RunningProgramFolder());
    EXPECT_EQ(SpecialFolder(99), RunningProgramFolder());
    EXPECT_FALSE(SpecialFolder(99).endsWith(u'/'));
}

TEST_F(SpecialFolderTest, System32IsTheFolderOfComSpec) {
    EXPECT_EQ(SpecialFolder(37), QString());
    env_.Set("COMSPEC", u"/opt/win/system32/cmd.exe"_s);  // any letter case
    // The file name is cut off behind the last slash, so this answer keeps its trailing slash.
    EXPECT_EQ(SpecialFolder(37), u"/opt/win/system32/"_s);
}

TEST_F(SpecialFolderTest, EnvironmentFirstAnyLetterCaseValueUnchanged) {
    env_.Set("windir", u"/w/"_s);
    EXPECT_EQ(SpecialFolder(36), u"/w/"_s);
    env_.Set("Common AppData", u"/env/common"_s);
    EXPECT_EQ(SpecialFolder(24), u"/env/common"_s);
    env_.Set("USERPROFILE", u"/env/profile"_s);
    EXPECT_EQ(SpecialFolder(38), u"/env/profile"_s);
    env_.Set("Desktop", u"/env/desktop"_s);
    EXPECT_EQ(SpecialFolder(5), u"/env/desktop"_s);
}

TEST_F(SpecialFolderTest, ShellFoldersWhenTheEnvironmentHasNone) {
    const QString home = home_.path();
    env_.Set("USERPROFILE", QString());  // empty counts as unset
    // Number 35 falls back to TMPDIR because SetUp unset TEMP and TMP. The tmp folder is never
    // created, so the answer does not depend on its existence.
    env_.Set("TMPDIR", home + u"/tmp"_s);
    const struct {
        int number;
        QString folder;
    } cases[] = {
        {38, home},                            // USERPROFILE
        {5, home + u"/桌面"_s},                // user-dirs.dirs
        {21, home + u"/.config/autostart"_s},  // Startup
        {1, home + u"/.config"_s},             // AppData: the user's
        {24, u"/etc/xdg"_s},                   // Common AppData: the machine's
        {30, u"/etc/xdg/autostart"_s},         // Common Startup
        {25, QString()},                       // Common Desktop: none here
        {35, home + u"/tmp"_s},                // Temp
        {4, QString()},                        // Cookies: none here
    };
    for (const auto& c : cases) EXPECT_EQ(SpecialFolder(c.number), c.folder) << c.number;
}

}  // namespace
