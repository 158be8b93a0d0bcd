// The settings file access and the tray menu's definition.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <climits>
#include <string>
#include <utility>

#include "framework/menu.h"
#include "windows/private_profile.h"
#include "windows/tray_menu.h"

namespace {

// Hands each settings test a temporary folder of its own, since GoogleTest makes a new fixture for
// each one; the folder goes with the fixture. No settings file exists in it until a test writes
// one. The helpers move raw bytes past the functions under test, so that line ends, byte order
// marks and untouched text can be checked exactly.
class ProfileTest : public ::testing::Test {
protected:
    QString path() const { return dir_.filePath("Mconfig.ini"); }
    // Replaces the whole content, as WriteOnly alone truncates. The file is closed when the helper
    // returns, so the bytes are there for the next reader. A failed ASSERT leaves only this
    // helper: the test is marked as failed but runs on.
    void write(const QByteArray& bytes) const {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray read() const {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    QTemporaryDir dir_;
};

// Each row is one file and one lookup. An expected "" stands for a key that is not found; QString
// compares null and empty as equal, so the rows do not tell the two apart.
TEST_F(ProfileTest, ReadsAsThePrivateProfileFunctionsDo) {
    const struct {
        const char* name;
        QByteArray file;  // empty: no file
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"plain", "[位置]\nx=12\ny=5\n", "位置", "y", "5"},
        {"names without regard to case, blanks around", "[Pos]\n  X =  12  \n", "pos", "x", "12"},
        {"quotes taken off, blanks inside kept", "[位置]\nx=\" 5 \"\n", "位置", "x", " 5 "},
        {"first of two equal keys", "[位置]\nx=1\nx=2\n", "位置", "x", "1"},
        {"key of another section", "[其他]\nx=9\n", "位置", "x", ""},
        {"byte order mark", "\xEF\xBB\xBF[位置]\nx=3\n", "位置", "x", "3"},
        {"carriage returns", "[位置]\r\nx=4\r\n", "位置", "x", "4"},
        {"no file", "", "位置", "x", ""},
        {"single quotes taken off too", "[位置]\nx='7'\n", "位置", "x", "7"},
        {"a line without = is no key", "[位置]\nx=5\ny\n", "位置", "y", ""},
        {"nor the value of the key before it", "[位置]\nx=5\ny\nz=6\n", "位置", "y", ""},
        {"a header without ] is no header", "[其他]\nx=1\n[位置\nx=2\n", "位置", "x", ""},
        {"its lines stay in the section above", "[其他]\nx=1\n[位置\ny=2\n", "其他", "y", "2"},
        {"text after the ] of a header", "[ 位置 ] ; note\nx=3\n", "位置", "x", "3"},
        {"lines before any header", "x=1\n[位置]\n", "位置", "x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the file of the row before; otherwise the "no file" row, which writes nothing,
        // would read the carriage return row's file.
        QFile::remove(path());
        if (!c.file.isEmpty()) write(c.file);
        EXPECT_EQ(ReadProfileString(path(), QString::fromUtf8(c.section), QString::fromUtf8(c.key)),
                  QString::fromUtf8(c.value));
    }
}

TEST_F(ProfileTest, WriteCreatesTheFileAsKeyValueLines) {
    ASSERT_TRUE(WriteProfileString(path(), "位置", "x", "1830"));
    // The second write has to find the section made by the first: the expected bytes hold one
    // header with both keys under it, in the order written.
    ASSERT_TRUE(WriteProfileString(path(), "位置", "y", "-7"));
    EXPECT_EQ(QString::fromUtf8(read()), "[位置]\nx=1830\ny=-7\n");
}

TEST_F(ProfileTest, WriteKeepsEverythingElse) {
    write("\xEF\xBB\xBF; written by hand\n[其他]\nname=值 with blanks\n\n[位置]\nX=1\nz=keep\n");
    ASSERT_TRUE(WriteProfileString(path(), "位置", "x", "2"));
    const QByteArray after = read();
    EXPECT_TRUE(after.startsWith("\xEF\xBB\xBF")) << after.toStdString();
    EXPECT_TRUE(after.contains("; written by hand")) << after.toStdString();
    EXPECT_EQ(ReadProfileString(path(), "其他", "name"), "值 with blanks");
    EXPECT_EQ(ReadProfileString(path(), "位置", "z"), "keep");
    EXPECT_EQ(ReadProfileString(path(), "位置", "x"), "2");
    // The lookup above takes the first of equal keys, so an x=2 added behind X=1 would have read
    // as 1. The count also rules out the new value standing in the file twice.
    EXPECT_EQ(after.count("=2"), 1)
        << "the key was added instead of replaced: " << after.toStdString();

    // A last line ended by a lone CR: the added section starts a line.
    write("[其他]\nk=v\r");
    ASSERT_TRUE(WriteProfileString(path(), "位置", "x", "3"));
    EXPECT_EQ(ReadProfileString(path(), "其他", "k"), "v") << read().toStdString();
    EXPECT_EQ(ReadProfileString(path(), "位置", "x"), "3") << read().toStdString();
}

// A name or value that starts with U+FEFF is a name like any other: found
// again, so that a second equal write changes nothing, and read back whole.
TEST_F(ProfileTest, NamesAndValuesThatStartWithAByteOrderMark) {
    // The last line has no line break, so the write has to end it before the new header; otherwise
    // the header would run on from "k=v".
    write("[其他]\nk=v");
    const QString bom(QChar(0xFEFF));
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(WriteProfileString(path(), bom + "位置", bom + "x", bom + "1"));
    EXPECT_EQ(QString::fromUtf8(read()), "[其他]\nk=v\n[\uFEFF位置]\n\uFEFFx=\uFEFF1\n");
    EXPECT_EQ(ReadProfileString(path(), bom + "位置", bom + "x"), bom + "1");
    // The name without the mark is a different name, so neither the section nor the key matches.
    EXPECT_EQ(ReadProfileString(path(), "位置", "x"), "");
}

// A name with blanks around it reads back as the name without them, which
// may be another key's: the write is refused and the file left as it was
// (the settings-file fuzz target found "x " changing "X" of a second section
// of the same name).
TEST_F(ProfileTest, NamesWithBlanksAroundThemAreRefused) {
    // The key stands only in the second of two sections of the same name. The lookup of X further
    // down yields "z" only if the search goes on past the first, empty one.
    const QByteArray before = "[位置]\n[位置]\nX=z\n";
    write(before);
    for (const auto& [section, key] : {std::pair{"位置", "x "}, std::pair{"位置", " x"},
                                       std::pair{"位置 ", "x"}, std::pair{"\t位置", "x"}}) {
        SCOPED_TRACE(std::string(section) + "/" + key);
        EXPECT_FALSE(WriteProfileString(path(), section, key, ""));
        // Compared byte for byte, so a refused write may not even tidy the file.
        EXPECT_EQ(read(), before);
    }
    EXPECT_EQ(ReadProfileString(path(), "位置", "X"), "z");
    EXPECT_TRUE(WriteProfileString(path(), "位置", "x", "1"));
    // Holds whether the write changes X in the second section or adds x to the first, since the
    // first match is what is read.
    EXPECT_EQ(ReadProfileString(path(), "位置", "X"), "1");
}

TEST_F(ProfileTest, WriteFailsInAFolderThatIsNotThere) {
    // The missing parent folder is not created on the way; the write reports failure.
    EXPECT_FALSE(WriteProfileString(dir_.filePath("gone/Mconfig.ini"), "位置", "x", "1"));
}

TEST_F(ProfileTest, ALinkOrAPipeUnderTheNameIsNeitherFollowedNorWaitedOn) {
    const QString clerks_file = dir_.filePath("clerk's notes");
    {
        QFile notes(clerks_file);
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        // A valid section with the key asked for below: if the link were followed, the lookup
        // would yield "7" instead of nothing.
        notes.write("[位置]\nx=7\n");
    }
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "pipe" : "link");
        // On the second pass this removes the link itself and not the file it points to, so the
        // notes are still there to be checked.
        QFile::remove(path());
        if (fifo) {
            // Nothing ever opens the pipe for writing, so an ordinary blocking open for reading
            // would hang the test here rather than fail it.
            ASSERT_EQ(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
        } else {
            ASSERT_TRUE(QFile::link(clerks_file, path()));
        }
        // Read as a file that cannot be read, and so not rewritten either:
        // the start goes on at once, and the clerk's file stays as it was.
        EXPECT_EQ(ReadProfileString(path(), "位置", "x"), "");
        EXPECT_FALSE(WriteProfileString(path(), "位置", "x", "1"));
        QFile notes(clerks_file);
        ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
        EXPECT_EQ(notes.readAll(), "[位置]\nx=7\n");
    }
}

TEST(TrayMenu, DefinitionHoldsTheFourCommandsUnderOneRoot) {
    const QString text = rg_CaiChanLei().definition_text();
    // 61 parts mean 60 line breaks. With no break at the end, the last part is a real line and not
    // an empty remainder.
    EXPECT_EQ(text.split('\n').size(), 61);
    EXPECT_FALSE(text.endsWith('\n'));
    const auto items = framework::ParseMenuDefinition(text);
    ASSERT_TRUE(items.has_value());
    // The root owns the menu tree, so it has to outlive the action pointers taken from it below.
    const std::unique_ptr<QMenu> root = framework::BuildMenu(*items);
    ASSERT_EQ(root->actions().size(), 1);
    EXPECT_EQ(root->actions()[0]->text(), "托盘菜单类1");
    ASSERT_NE(root->actions()[0]->menu(), nullptr);

    const QList<QAction*> shown = root->actions()[0]->menu()->actions();
    // Menu order from top to bottom, which is not the order of the numbers; each number is carried
    // as its action's data.
    const std::pair<QString, int> expected[] = {
        {"重启自身", 20003}, {"离线付款码", 20004}, {"打开运维站", 20002}, {"退出", 20001}};
    // Stops the test on a wrong count, because the loop indexes up to shown[3].
    ASSERT_EQ(shown.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(shown[i]->text(), expected[i].first);
        EXPECT_EQ(shown[i]->data().toInt(), expected[i].second);
        EXPECT_TRUE(shown[i]->isEnabled());
        EXPECT_FALSE(shown[i]->isChecked());
        EXPECT_TRUE(shown[i]->shortcut().isEmpty());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the QApplication, which picks its platform plugin while it is
    // constructed; with "offscreen" the tests need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Building a QMenu needs a live QApplication, so it is made here and lasts until all tests
    // have run.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
