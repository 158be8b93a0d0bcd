// The operator log reader against GBK fixtures: the install folder from
// "hd.install", the deciding line of "logs/oper.log", and the same results as
// the straightforward reader on every log.

#include "pos/operator_log.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "operator_log_reference.h"
#include "pos/pos_terminal.h"
#include "pos_fixtures.h"

namespace {

using pos_testing::Gbk;
using pos_testing::GbkLines;
using pos_testing::LogLine;
using pos_testing::PosFolders;
using pos_testing::ReferenceOperatorCode;
using pos_testing::ScopedEnv;

// Each row is a whole marker file, and together they fix where the value ends and how it is
// unescaped. It ends at a carriage return, a line feed or the end of the file. An escaped
// backslash and an escaped colon each give one character: the bytes C\\\:x fall into C, \\, \: and
// x, which gives C\:x.
TEST(InstallFolder, ValueOfTheMarker) {
    const struct {
        const char* name;
        // A marker built from a plain literal would end at its first zero byte, so the row with a
        // zero byte passes the length: 3 + 1 + 8 + 2 + 1 = 15 bytes. The key behind the zero byte
        // must not be found.
        QByteArray marker;
        // QString compares null and empty as equal, so the rows expecting QString() accept either.
        QString folder;
    } cases[] = {
        {"escaped drive and separators", "HD_HOME=C\\:\\\\POS\\\\Home\r\nX=1\r\n",
         QStringLiteral("C:\\POS\\Home")},
        {"Unix line end", "HD_HOME=/srv/pos\nX=1\n", QStringLiteral("/srv/pos")},
        {"lone carriage return", "HD_HOME=/srv/pos\rX=1", QStringLiteral("/srv/pos")},
        {"last line without a break", "X=1\r\nHD_HOME=/srv/pos", QStringLiteral("/srv/pos")},
        {"key in lower case", "hd_home=/srv/pos\r\n", QStringLiteral("/srv/pos")},
        {"blanks only at the ends go", "HD_HOME= D\\:\\\\My POS \t\r\n",
         QStringLiteral("D:\\My POS")},
        {"doubled backslashes before the colon escape", "HD_HOME=C\\\\\\:x\r\n",
         QStringLiteral("C\\:x")},
        {"first key wins", "HD_HOME=/a\nHD_HOME=/b\n", QStringLiteral("/a")},
        {"GBK folder name", "HD_HOME=/srv/\xCA\xD5\xD2\xF8 POS\r\n",
         QStringLiteral("/srv/收银 POS")},
        {"key without value", "HD_HOME=\r\nX=1\r\n", QString()},
        {"key at the very end", "X=1\r\nHD_HOME=", QString()},
        {"no key", "HOME=/srv/pos\r\n", QString()},
        {"key after a zero byte", QByteArray("X=1\0HD_HOME=/a\n", 15), QString()},
        {"empty marker", "", QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pos::install_folder_from_marker(c.marker), c.folder) << c.name;
}

// The steps run from no marker to a complete one, as each write replaces the state the check
// before it relied on. No log is written here, so the path has to come from the marker alone.
TEST(InstallFolder, LogPathNeedsAnInstallFolder) {
    PosFolders folders;
    EXPECT_EQ(pos::operator_log_path(folders.home()), QString()) << "no marker";
    folders.write_marker("X=1\r\n");
    EXPECT_EQ(pos::operator_log_path(folders.home()), QString()) << "marker without the key";
    EXPECT_EQ(pos::operator_log_path(QString()), QString()) << "no profile folder";
    folders.write_marker_for_pos_folder();
    EXPECT_EQ(pos::operator_log_path(folders.home()), folders.log_path());
}

// One log and the operator code both readers must give for it; an empty code means that no
// operator is found or that a stop line came first.
struct LogCase {
    const char* name;
    QByteArray log;
    QString code;
};

// Puts no line feed after the last line, so a case that appends more must add its own "\n" first,
// or two lines would run together.
QByteArray Utf8Lines(const QStringList& lines) { return lines.join(QLatin1Char('\n')).toUtf8(); }

// The two names stand on either side of the length limit: 12 code units stop the search, 11 still
// give the code. Every character here is one UTF-16 unit but two bytes in GBK and three in UTF-8,
// so a limit counted in bytes would fail the shorter name.
const QString kLong12 = QStringLiteral("欧阳诸葛司马上官东方长孙");  // 12 code units
const QString kLong11 = QStringLiteral("欧阳诸葛司马上官东方长");

// Lines are listed oldest first, so the reader meets the last one first. Many rows start with 1001
// as the fallback: getting 1001 shows that the newer line was passed over, while an empty result
// shows that it ended the search. In the broken double-byte row, the stray byte after 1003 spoils
// that line, and 1002 is found only if the lone lead byte further up does not swallow its line
// feed; otherwise the answer would be 1001.
std::vector<LogCase> GbkCases() {
    return {
        {"the newest code wins", GbkLines({LogLine("1001"), LogLine("1002")}), "1002"},
        {"a newer pay-in line stops",
         GbkLines({LogLine("1001"), LogLine("1002"), R"({"动作":"进入收银员缴款单"})"}), ""},
        {"a quantity change stops even with its own code",
         GbkLines({LogLine("1001"), LogLine("1003", "张三", "行数量修改")}), ""},
        {"a quantity change without operator members stops",
         GbkLines({LogLine("1001"), R"({"动作":"行数量修改","数量":3})"}), ""},
        {"an older stop line does not",
         GbkLines({R"({"动作":"进入收银员缴款单"})", LogLine("1002")}), "1002"},
        {"a name of 12 code units stops", GbkLines({LogLine("1001"), LogLine("1002", kLong12)}),
         ""},
        {"a name of 11 code units gives its code",
         GbkLines({LogLine("1001"), LogLine("1002", kLong11)}), "1002"},
        {"a code with blanks", GbkLines({LogLine(QStringLiteral(" \\t1002\u3000 "))}), "1002"},
        {"a code as a JSON number", GbkLines({R"({"操作员代码":1002,"操作员姓名":"张三"})"}),
         "1002"},
        {"a blank code passes to the older line", GbkLines({LogLine("1001"), LogLine("  ")}),
         "1001"},
        {"CR LF line ends", GbkLines({LogLine("1001"), LogLine("1002"), ""}, "\r\n"), "1002"},
        {"a partly written last line",
         GbkLines({LogLine("1001"), LogLine("1002"), R"({"动作":"登录","操作员代码":"10)"}),
         "1002"},
        {"lines that are not objects",
         GbkLines({LogLine("1001"), R"(操作员代码 1003)", R"(["操作员代码","1004"])", "null", "7"}),
         "1001"},
        {"a code in a nested object does not count",
         GbkLines({LogLine("1001"), R"({"上一班":{"操作员代码":"2002"}})"}), "1001"},
        {"a member name inside a value does not count",
         GbkLines({LogLine("1001"), R"({"备注":"操作员代码","说明":"行数量修改说明"})"}), "1001"},
        {"the last of two equal keys counts",
         GbkLines({LogLine("1001"), R"({"操作员代码":"2002","操作员代码":""})"}), "1001"},
        {"member names written with escapes",
         GbkLines({LogLine("1001"), R"({"\u64cd\u4f5c\u5458\u4ee3\u7801":"1009"})"}), "1009"},
        {"half of a name escaped", GbkLines({LogLine("1001"), R"({"\u64cd作员代码":"1010"})"}),
         "1010"},
        {"a stop action written with escapes",
         GbkLines({LogLine("1001"), R"({"动作":"\u884c\u6570\u91cf\u4fee\u6539"})"}), ""},
        {"escapes that name nothing",
         GbkLines({LogLine("1001"), R"({"商品":"\u519c\u592b","路径":"C:\\u\\x"})"}), "1001"},
        {"a stop action in a one-element array",
         GbkLines({LogLine("1001"), R"({"动作":["进入收银员缴款单"]})"}), ""},
        {"a name that is an object is long",
         GbkLines({LogLine("1001"), R"({"操作员姓名":{"姓":"张"},"操作员代码":"1002"})"}), ""},
        {"the log ends at a zero byte",
         Gbk(LogLine("1001") + QStringLiteral("\n")) + QByteArray(1, '\0') + Gbk(LogLine("1002")),
         "1001"},
        {"GBK bytes as the POS application writes them",
         "{\"\xB6\xAF\xD7\xF7\":\"\xB5\xC7\xC2\xBC\",\"\xB2\xD9\xD7\xF7\xD4\xB1\xB4\xFA\xC2\xEB\":"
         "\"0815\",\"\xB2\xD9\xD7\xF7\xD4\xB1\xD0\xD5\xC3\xFB\":\"\xD5\xC5\xC8\xFD\"}\r\n",
         "0815"},
        {"a broken double-byte character before a line feed",
         Gbk(LogLine("1001")) + "\n{\"x\":\"\x81\n" + Gbk(LogLine("1002")) + "\n" +
             Gbk(R"({"操作员代码":"1003"})") + "\xB2\n",
         "1002"},
        {"a UTF-8 log under the GBK code page", Utf8Lines({LogLine("1001")}), ""},
        {"an empty log", "", ""},
        {"only line feeds", "\n\n\n", ""},
    };
}

// No code page is set here, so the expectations hold only while GBK is the one in force.
TEST(OperatorLog, DecidingLineOfGbkLogs) {
    for (const LogCase& c : GbkCases()) {
        EXPECT_EQ(pos::operator_code_from_log(c.log), c.code) << c.name;
        // The reference is held to the written expectation too, so a mistake common to both
        // readers still shows.
        EXPECT_EQ(ReferenceOperatorCode(c.log), c.code) << c.name << " (reference)";
    }
}

TEST(OperatorLog, Utf8CodePage) {
    // Must stay alive through the loop, since the code page has to be UTF-8 while the readers run,
    // and it is put back afterwards for the other tests.
    const ScopedEnv code_page("R27_ANSI_CODEPAGE", QStringLiteral("UTF-8"));
    const LogCase cases[] = {
        {"UTF-8 log", Utf8Lines({LogLine("1001"), LogLine("1002")}), "1002"},
        {"UTF-8 stop line", Utf8Lines({LogLine("1001"), LogLine("1002", "张三", "行数量修改")}),
         ""},
        {"a broken sequence before a line feed",
         Utf8Lines({LogLine("1001")}) + "\n{\"a\":\"\xE6\xB5\n" + Utf8Lines({LogLine("1002")}) +
             "\n" + QByteArray(R"({"操作员代码":"1003"})") + "\xE6\n",
         "1002"},
        {"a GBK log under UTF-8", GbkLines({LogLine("1001")}), ""},
        // A byte-order mark is a character wherever it stands, at the start of
        // the log as in front of a later line: that line is then no JSON.
        {"a byte-order mark before a line",
         Utf8Lines({LogLine("1001")}) + "\n\xEF\xBB\xBF" + Utf8Lines({LogLine("1002")}), "1001"},
        {"a byte-order mark at the start of the log", "\xEF\xBB\xBF" + Utf8Lines({LogLine("1001")}),
         ""},
    };
    for (const LogCase& c : cases) {
        EXPECT_EQ(pos::operator_code_from_log(c.log), c.code) << c.name;
        EXPECT_EQ(ReferenceOperatorCode(c.log), c.code) << c.name << " (reference)";
    }
}

// The reader looks at the log from the end in blocks of whole lines of about
// 256 KiB: a deciding line just before, across or just after a block's start
// must be found all the same, and a stop line in a newer block must win.
TEST(OperatorLog, LongLogsAcrossBlocks) {
    // A complete JSON object of 326 bytes in GBK with neither a code nor a stop action, so the
    // reader has to go on past it to older lines.
    const QByteArray filler_line = Gbk(QStringLiteral(R"({"动作":"心跳","备注":")") +
                                       QString(300, u'x') + QStringLiteral("\"}\n"));
    // Seven sizes from 261444 to 262842 bytes move the deciding line over the 256 KiB mark; the
    // fourth, 262143, is one byte short of it. The step of 233 is no multiple of the filler line's
    // length, so the cut in the last line moves as well.
    for (qsizetype tail = 256 * 1024 - 700; tail <= 256 * 1024 + 700; tail += 233) {
        QByteArray filler;
        while (filler.size() < tail) filler += filler_line;
        filler.truncate(tail);  // the last filler line is cut short: not JSON
        // The empty last entry ends the 1002 line with a line feed; without it the filler would
        // join that line and spoil its JSON.
        const QByteArray log = GbkLines({LogLine("1001"), LogLine("1002"), ""}) + filler;
        EXPECT_EQ(pos::operator_code_from_log(log), QStringLiteral("1002")) << tail;
        // The filler's cut last line has no line feed, so one is added to keep the stop line on
        // its own. The second filler puts the stop line as far from the end as 1002 was before,
        // and 1002 about twice as far.
        const QByteArray stopped =
            log + "\n" + Gbk(R"({"动作":"进入收银员缴款单"})") + "\n" + filler;
        EXPECT_EQ(pos::operator_code_from_log(stopped), QString()) << tail;
    }
}

// The log exists before the marker does, so the first empty result shows that the reader depends
// on the marker to find it.
TEST(OperatorLog, ReadsTheLogTheMarkerNames) {
    PosFolders folders;
    folders.write_log(GbkLines({LogLine("1001"), LogLine("1002"), ""}, "\r\n"));
    EXPECT_EQ(pos::read_operator_code(folders.home()), QString()) << "no marker";
    folders.write_marker_for_pos_folder();
    EXPECT_EQ(pos::read_operator_code(folders.home()), QStringLiteral("1002"));

    // Declared after the folders and so destroyed before them: HOME is put back before the
    // temporary profile folder goes away.
    const ScopedEnv home("HOME", folders.home());
    EXPECT_EQ(pos::read_operator_code(), QStringLiteral("1002")) << "profile folder from HOME";
}

// A text with n line feeds gives n + 1 pieces, so a final line feed leaves an empty last piece and
// an empty text gives one empty piece, not an empty list. Carriage returns neither cut nor
// disappear: "a\r\nb\r\n" gives "a\r", "b\r" and "".
TEST(SplitLines, CutAtEveryLineFeed) {
    const struct {
        QString text;
        QStringList pieces;
    } cases[] = {
        {"a\nb", {"a", "b"}},   {"a\r\nb\r\n", {"a\r", "b\r", ""}},
        {"\n\n", {"", "", ""}}, {"", {""}},
        {"a\rb", {"a\rb"}},
    };
    for (const auto& c : cases) EXPECT_EQ(pos::split_lines(c.text), c.pieces) << qPrintable(c.text);
}

}  // namespace
