// The identity record end to end: the simulator's POS service on a loopback
// port, real X11 windows with POS titles on the test desktop, and GBK POS
// files in a temporary profile and POS folder.

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "pos/pos_terminal.h"
#include "pos_fixtures.h"
#include "simulator.h"
#include "util/geometry.h"
#include "util/machine_code.h"
#include "wait.h"
#include "x11_test_support.h"

namespace {

using pos_testing::GbkLines;
using pos_testing::LogLine;
using pos_testing::PosFolders;
using pos_testing::ScopedEnv;
using test_support::PumpEventsFor;
using test_support::PumpEventsUntil;

const QString kQueryPath = QStringLiteral("/pda/systemadmin/querysvrversion");

// The window manager's view of a window, through the X tools of the test
// desktop rather than through the code under test.
QString XpropOf(QWidget& w, const char* property) {
    // Asks xprop in a process of its own, so the answer comes from the X server and not from Qt's
    // idea of the widget. If the tool gives no output, the result is empty, and Minimised then
    // reads the window as not minimised.
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(w.winId()), QString::fromLatin1(property)});
    xprop.waitForFinished(5000);
    return QString::fromUtf8(xprop.readAllStandardOutput());
}

// Looks for the atom a window manager sets on a minimised window. Minimising and restoring are
// asynchronous, so a test that expects a change polls this, while a test that expects none waits
// first and then reads it once.
bool Minimised(QWidget& w) { return XpropOf(w, "_NET_WM_STATE").contains("_NET_WM_STATE_HIDDEN"); }

// Matches by window id, not by title, since the title is what the tests vary. Both ids are widened
// to one integer type before they are compared.
bool Same(const Window_Info& info, QWidget& w) {
    return static_cast<quint64>(info.window) == static_cast<quint64>(w.winId());
}

// A window that is listed under another title gives false as well, so OpenWindow can poll this
// until both the window and its new title have reached the window list.
bool Listed(QWidget& w, const QString& title) {
    for (const Window_Info& info : EnumerateWindows())
        if (Same(info, w)) return info.title == title;
    return false;
}

// A loopback port nobody listens on: bound for a moment by a socket that is
// closed again, so a connection there is refused at once.
int ClosedPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The zeroed address leaves the port at 0, which tells the kernel to choose a free one.
    // getsockname then reads back which port it chose.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    close(s);
    return ntohs(address.sin_port);
}

class IdentityTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps references to argc and argv, so they must outlive this function and
        // are therefore static.
        static int argc = 1;
        static char name[] = "pos_identity_tests";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object per process, so an existing one is kept. It is not
        // deleted here, and later windows can go on using it.
        if (!QApplication::instance()) new QApplication(argc, argv);
    }

    void SetUp() override {
        simulator::AddPosService(server_, {});
        // Binding comes first and serving later, because the port must be known before Address()
        // can put it into R27_POS_SERVICE.
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        // listen_after_bind blocks until the server is stopped, so it needs a thread of its own.
        serving_ = std::thread([this] { server_.listen_after_bind(); });
        service_ = std::make_unique<ScopedEnv>("R27_POS_SERVICE", Address());
        home_ = std::make_unique<ScopedEnv>("HOME", folders_.home());
    }

    void TearDown() override {
        // The stop must come before the join: the serving thread does not return until then. The
        // join must come before the fixture is destroyed, since destroying a joinable std::thread
        // ends the process.
        server_.stop();
        serving_.join();
        while (!windows_.empty()) CloseWindow(*windows_.back());
    }

    // Destroys the window and waits until the window manager no longer lists it.
    void CloseWindow(QWidget& w) {
        // The id is copied first because erasing the entry destroys the widget. After that w is a
        // dangling reference, and the wait below works with the id alone.
        const WId id = w.winId();
        std::erase_if(windows_, [&](const std::unique_ptr<QWidget>& p) { return p.get() == &w; });
        PumpEventsUntil(
            [id] {
                // The window counts as gone only when a whole pass over the list has not met its
                // id. Waiting for this keeps a closed POS window from being found by the next
                // case.
                for (const Window_Info& info : EnumerateWindows())
                    if (static_cast<quint64>(info.window) == static_cast<quint64>(id)) return false;
                return true;
            },
            5000);
    }

    QString Address() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

    // The identity as the event-loop query gives it; a long operation log is
    // read from the loop too, counted in long_reads.
    static QString EventLoopQuery(int* long_reads = nullptr) {
        pos::IdentityQuery query([long_reads](std::function<void(const QString&)> take) {
            if (long_reads) ++*long_reads;
            QTimer::singleShot(0, [take = std::move(take)] { take(pos::read_operator_code()); });
        });
        std::optional<QString> identity;
        query.start([&](const QString& answer) { identity = answer; });
        EXPECT_TRUE(PumpEventsUntil([&] { return identity.has_value(); }, 8000));
        return identity.value_or(QStringLiteral("(no answer)"));
    }

    // Changes the simulator's settings and leaves the ones not named as they were. A failed
    // assertion here ends just this helper, not the calling test.
    void Answer(const httplib::Params& params) {
        httplib::Client client("127.0.0.1", port_);
        const auto res = client.Post("/simulator/pos/answer", params);
        ASSERT_TRUE(res && res->status == 200);
    }

    // Reads the simulator's report of "name: value" lines into a map. The cut is at the first ":
    // ", so a value may contain another one, and a line without it is skipped. With no response
    // the map is empty, and the comparisons in the test then fail on empty strings.
    std::map<std::string, std::string> LastRequest() {
        httplib::Client client("127.0.0.1", port_);
        std::map<std::string, std::string> fields;
        const auto res = client.Get("/simulator/pos/last-request");
        if (!res) return fields;
        std::istringstream lines(res->body);
        for (std::string line; std::getline(lines, line);) {
            const auto colon = line.find(": ");
            if (colon != std::string::npos) fields[line.substr(0, colon)] = line.substr(colon + 2);
        }
        return fields;
    }

    // A top-level window with the title, listed by the window manager and, when
    // asked, minimised.
    QWidget& OpenWindow(const QString& title, bool minimised) {
        // The vector holds pointers, so the returned reference stays valid when later windows make
        // the vector grow.
        windows_.push_back(std::make_unique<QWidget>());
        QWidget& w = *windows_.back();
        w.setWindowTitle(title);
        w.resize(320, 200);
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        // An exposed window may not yet be in the window list with its title, and the scan depends
        // on that list, so this is a second wait after the first.
        EXPECT_TRUE(PumpEventsUntil([&] { return Listed(w, title); }, 5000)) << qPrintable(title);
        if (minimised) {
            // The window is minimised after it has been listed, so the wait below sees a real
            // change from shown to minimised.
            w.showMinimized();
            EXPECT_TRUE(PumpEventsUntil([&] { return Minimised(w); }, 5000)) << qPrintable(title);
        }
        return w;
    }

    // A record as the program writes it.
    static QString Record(const QString& user_id, const QString& till, const QString& store_code,
                          const QString& store_name) {
        // The values go in without JSON escaping, so a caller passes a store name with quotes or
        // line feeds already escaped. All five are replaced by one arg call, so a percent sign and
        // digit inside a value are not taken for a placeholder. The machine code is written as a
        // signed 32-bit number and can be negative.
        return QStringLiteral(R"({"userId":"%1","UUId":"%2","machine_code":"%3","storeCode":"%4",)"
                              R"("storeName":"%5"})")
            .arg(user_id, IntToText(static_cast<qint32>(MachineCode())), till, store_code,
                 store_name);
    }

    // Members are destroyed from the last to the first, so HOME has its old value back before the
    // temporary folders are removed.
    PosFolders folders_;
    httplib::Server server_;
    int port_ = 0;
    std::thread serving_;
    std::unique_ptr<ScopedEnv> service_, home_;
    std::vector<std::unique_ptr<QWidget>> windows_;
};

TEST_F(IdentityTest, RequestIsTheFixedPostWithTheTerminalSettings) {
    // An empty optional removes the variable, so the first case shows the built-in terminal
    // settings and the second shows that both variables replace them. The bodies are
    // percent-encoded JSON: "%5Cn" is a backslash and an n, the JSON escape for a line feed, and
    // it follows the terminal number in both cases.
    const struct {
        std::optional<QString> feature, number;
        std::string body;
    } cases[] = {
        {std::nullopt, std::nullopt,
         "%7B%22sessionId%22%3A%22%22%2C%22terminalFeature%22%3A%222947318062953728%22%2C%22"
         "terminalNo%22%3A%22C547918230475%5Cn%22%7D"},
        {QStringLiteral("1234567890123456"), QStringLiteral("C000000000042"),
         "%7B%22sessionId%22%3A%22%22%2C%22terminalFeature%22%3A%221234567890123456%22%2C%22"
         "terminalNo%22%3A%22C000000000042%5Cn%22%7D"},
    };
    for (const auto& c : cases) {
        // The two variables last for one round of the loop, so no case inherits the settings of
        // the one before.
        const ScopedEnv feature("R27_TERMINAL_FEATURE", c.feature);
        const ScopedEnv number("R27_TERMINAL_NO", c.number);
        pos::query_identity();
        auto request = LastRequest();
        EXPECT_EQ(request["method"], "POST");
        EXPECT_EQ(request["path"], kQueryPath.toStdString());
        EXPECT_EQ(request["body"], c.body);
        EXPECT_EQ(request["content-type"], "application/x-www-form-urlencoded");
        EXPECT_EQ(request["referer"], (Address() + kQueryPath).toStdString());
    }
}

TEST_F(IdentityTest, AnswersGiveTheRecordOrPassThrough) {
    // No POS window and no operator in the log: the placeholder user id.
    folders_.write_marker_for_pos_folder();
    folders_.write_log(GbkLines({R"({"动作":"开机"})"}));
    const QString error_page = QStringLiteral(
        "<html><head><title>500 Internal Server Error</title></head>"
        "<body><h1>服务暂时不可用</h1></body></html>");
    const struct {
        const char* name;
        httplib::Params answer;
        QString result;
    } cases[] = {
        {"store code of 8 characters",
         {{"mode", "record"}, {"store_code", "12345678"}, {"store_name", "朝阳店"}},
         Record("9", "", "12345678", "朝阳店")},
        {"store code of 7 characters",
         {{"store_code", "1234567"}},
         Record("09", "", "1234567", "朝阳店")},
        {"8 characters, not digits",
         {{"store_code", "朝阳一二三四五六"}},
         Record("9", "", "朝阳一二三四五六", "朝阳店")},
        {"store code as a number",
         {{"mode", "number"}, {"store_code", "12345678"}},
         Record("9", "", "12345678", "朝阳店")},
        {"no store members",
         {{"mode", "raw"}, {"body", R"({"code":0})"}},
         Record("09", "", "", "")},
        {"a store name to escape",
         {{"mode", "record"}, {"store_code", "1234567"}, {"store_name", "店\"A\\B\nC'"}},
         Record("09", "", "1234567", R"(店\"A\\B\nC')")},
        {"a slow answer", {{"delay_ms", "300"}}, Record("09", "", "1234567", R"(店\"A\\B\nC')")},
        {"empty object", {{"mode", "empty-object"}, {"delay_ms", "0"}}, "{}"},
        {"empty body", {{"mode", "empty"}}, ""},
        {"error page", {{"mode", "error-page"}}, error_page},
        {"a bare number", {{"mode", "raw"}, {"body", "42"}}, "42"},
        {"an empty array", {{"mode", "raw"}, {"body", "[]"}}, "[]"},
        // The byte-order mark stays a character in front of the text, which
        // is then no JSON: the answer is passed on as it came.
        {"a record after a byte-order mark",
         {{"mode", "raw"}, {"body", "\xEF\xBB\xBF{\"storeCode\":\"12345678\"}"}},
         QStringLiteral("\uFEFF{\"storeCode\":\"12345678\"}")},
    };
    for (const auto& c : cases) {
        Answer(c.answer);
        EXPECT_EQ(pos::query_identity(), c.result) << c.name;
        EXPECT_EQ(EventLoopQuery(), c.result) << c.name << ", from the event loop";
    }
}

TEST_F(IdentityTest, OperatorFromTheLogAndTillFromThePosWindow) {
    folders_.write_marker_for_pos_folder();
    folders_.write_log(GbkLines({LogLine("1001"), LogLine("1002"), ""}, "\r\n"));
    OpenWindow(QStringLiteral("JPOS-Halvane便利店(朝阳店)- 02 机"), false);
    Answer({{"store_code", "12345678"}, {"store_name", "朝阳店"}});
    EXPECT_EQ(pos::query_identity(), Record("1002", "02", "12345678", "朝阳店"));
    // Short, the log is read on the query's own thread; longer than 1 MiB,
    // by the owner's code reader.
    for (const qsizetype filler : {0, 1100 * 1024}) {
        folders_.write_log(GbkLines({QString(filler, u'x'), LogLine("1001"), LogLine("1002")}));
        int long_reads = 0;
        EXPECT_EQ(EventLoopQuery(&long_reads), Record("1002", "02", "12345678", "朝阳店"));
        EXPECT_EQ(long_reads, filler ? 1 : 0);
    }
}

// The window list is taken while the service works on the request; a slow
// answer still gets the windows as they are once it has come.
TEST_F(IdentityTest, SlowAnswerGetsTheWindowsAsTheyAreAfterIt) {
    // The delay leaves room for the steps below: the query starts, 150 ms pass, and the window
    // opens while the answer is still pending.
    Answer({{"delay_ms", "1000"}});
    std::atomic<bool> done{false};
    QString result;
    // The query runs on a second thread because this one has to keep handling events for the
    // window it opens. The result is read after the join, so the two threads do not touch it at
    // once.
    std::thread query([&] {
        result = pos::query_identity();
        done = true;
    });
    PumpEventsFor(150);
    OpenWindow(QStringLiteral("JPOS-Halvane便利店(朝阳店)-03机"), false);
    // Shows that the window appeared before the answer did. If the query had already finished, the
    // test would say nothing about a late window.
    EXPECT_FALSE(done);
    PumpEventsUntil([&] { return done.load(); }, 5000);
    query.join();
    EXPECT_TRUE(result.contains(QStringLiteral(R"("machine_code":"03")"))) << qPrintable(result);
}

TEST_F(IdentityTest, TillNumberFromTheTitleAndTheWindowShown) {
    // A title counts when it contains "JPOS-Halvane便利店" exactly, at the start or further in; other
    // letter case or an added blank rules it out. The till number also needs "机" after its digits:
    // "-02机" gives "02", while "-02" gives no number but the window is still restored.
    const struct {
        QString title;
        QString till;
        bool pos_window;
    } cases[] = {
        {QStringLiteral("JPOS-Halvane便利店(朝阳店)-02机"), QStringLiteral("02"), true},
        {QStringLiteral("JPOS-Halvane便利店(朝阳店)- 02 机"), QStringLiteral("02"), true},
        {QStringLiteral("收银台 JPOS-Halvane便利店(朝阳店)-07机 [已登录]"), QStringLiteral("07"),
         true},
        {QStringLiteral("JPOS-Halvane便利店 主界面"), QString(), true},
        {QStringLiteral("JPOS-Halvane便利店(朝阳店)-02"), QString(), true},
        {QStringLiteral("jpos-halvane便利店(朝阳店)-03机"), QString(), false},
        {QStringLiteral("JPOS-Halvane 便利店(朝阳店)-04机"), QString(), false},
    };
    for (const auto& c : cases) {
        // Each window starts minimised, so a scan that restores it can be told from one that
        // leaves it alone.
        QWidget& w = OpenWindow(c.title, true);
        EXPECT_EQ(pos::scan_pos_window(), c.till) << qPrintable(c.title);
        if (c.pos_window) {
            EXPECT_TRUE(PumpEventsUntil([&] { return !Minimised(w) && w.isVisible(); }, 5000))
                << "not restored: " << qPrintable(c.title);
        } else {
            // That nothing happens cannot be polled for, so the test gives a wrong restore time to
            // show up before it checks.
            QTest::qWait(300);
            EXPECT_TRUE(Minimised(w)) << "touched: " << qPrintable(c.title);
        }
        CloseWindow(w);  // out of the way of the next case's window
    }
}

// A POS window its application has hidden (withdrawn) is found like any
// other and brought to the screen.
TEST_F(IdentityTest, HiddenPosWindowIsFoundAndShown) {
    x11_test::HelperWindow hidden({"--title", "JPOS-Halvane便利店(朝阳店)-05机", "--unmapped"});
    const x11_test::Inspector x;
    ASSERT_FALSE(x.Viewable(hidden.window()));
    EXPECT_EQ(pos::scan_pos_window(), QStringLiteral("05"));
    // The window must be both mapped and in WM_STATE 1, the normal state, since a withdrawn or
    // iconic window is not on the screen.
    EXPECT_TRUE(test_support::PollUntil(
        [&] { return x.Viewable(hidden.window()) && x.WmState(hidden.window()) == 1; }, 5000));
}

TEST_F(IdentityTest, FirstPosWindowInTheServersOrderWins) {
    QWidget& one = OpenWindow(QStringLiteral("JPOS-Halvane便利店(朝阳店)-01机"), true);
    QWidget& two = OpenWindow(QStringLiteral("JPOS-Halvane便利店(朝阳店)-02机"), true);
    QWidget* first = nullptr;
    // The order comes from the window list itself and not from the order of opening, so the test
    // holds whichever of the two is listed first.
    for (const Window_Info& info : EnumerateWindows()) {
        if (Same(info, one)) first = &one;
        if (Same(info, two)) first = &two;
        if (first) break;
    }
    ASSERT_NE(first, nullptr);
    QWidget& second = first == &one ? two : one;
    EXPECT_EQ(pos::scan_pos_window(), first == &one ? QStringLiteral("01") : QStringLiteral("02"));
    EXPECT_TRUE(PumpEventsUntil([&] { return !Minimised(*first); }, 5000));
    // The wait lets a late restore of the second window show itself, after the first is known to
    // be back.
    QTest::qWait(300);
    EXPECT_TRUE(Minimised(second)) << "the later POS window was touched";
}

// Watches files for being opened, through inotify.
class OpenWatch {
public:
    // Non-blocking reads let Opens() return when no event is waiting. The files must exist when
    // the watch is made, since inotify watches the file found at the path.
    explicit OpenWatch(const QStringList& paths) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        for (const QString& path : paths)
            inotify_add_watch(fd_, path.toLocal8Bit().constData(), IN_OPEN);
    }
    ~OpenWatch() { close(fd_); }
    // Reading takes the events out of the queue, so each call counts the opens since the call
    // before it.
    int Opens() {
        alignas(inotify_event) char buffer[4096];
        int count = 0;
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                if (event->mask & IN_OPEN) ++count;
                // Events differ in size: a name of len bytes may follow the fixed part, so the
                // step to the next one has to include it.
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }

private:
    int fd_;
};

// When the service gives no usable answer, the POS window stays as it is and
// neither POS file is opened; once it answers, the window is restored and the
// files are read (which also shows the watch works).
TEST_F(IdentityTest, NoUsableAnswerTouchesNoWindowAndReadsNoFile) {
    // Both files are written before the watch starts, so the opens made by writing them are not
    // counted.
    folders_.write_marker_for_pos_folder();
    folders_.write_log(GbkLines({LogLine("1002")}));
    QWidget& pos_window = OpenWindow(QStringLiteral("JPOS-Halvane便利店(朝阳店)-02机"), true);
    OpenWatch watch({folders_.marker_path(), folders_.log_path()});

    struct Case {
        const char* name;
        httplib::Params answer;
        bool service_up;
    };
    for (const Case& c :
         {Case{"empty object", {{"mode", "empty-object"}}, true},
          Case{"error page", {{"mode", "error-page"}}, true}, Case{"service down", {}, false}}) {
        // Lives for one round, so the address of the running service is back before the final
        // query.
        std::unique_ptr<ScopedEnv> down;
        if (c.service_up) {
            Answer(c.answer);
        } else {
            down = std::make_unique<ScopedEnv>(
                "R27_POS_SERVICE", QStringLiteral("http://127.0.0.1:%1").arg(ClosedPort()));
        }
        const QString result = pos::query_identity();
        if (!c.service_up) {
            EXPECT_EQ(result, QString()) << c.name;
        }
        QTest::qWait(300);
        EXPECT_TRUE(Minimised(pos_window)) << c.name;
        EXPECT_EQ(watch.Opens(), 0) << c.name;
    }

    Answer({{"mode", "record"}, {"store_code", "12345678"}, {"store_name", "朝阳店"}});
    EXPECT_EQ(pos::query_identity(), Record("1002", "02", "12345678", "朝阳店"));
    EXPECT_TRUE(PumpEventsUntil([&] { return !Minimised(pos_window); }, 5000));
    // One open for the marker and one for the log. The earlier rounds add nothing, as their counts
    // have already been read.
    EXPECT_EQ(watch.Opens(), 2);
}

}  // namespace

namespace {

double ResidentMb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return -1;
}

// Whatever listens where the POS service should may answer with a body of any
// length: the record is read up to 1 MiB, and a longer answer, read no
// further, counts as none.
TEST_F(IdentityTest, AnswerLongerThanOneMebibyteCountsAsNone) {
    const std::string record = R"({"storeCode":"12345678","storeName":"朝阳店"})";
    httplib::Server big;
    big.Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
        const size_t length =
            req.path.find("/fits") != std::string::npos ? 1024 * 1024 : size_t(512) * 1024 * 1024;
        res.set_content_provider(length, "application/json",
                                 [&record](size_t offset, size_t size, httplib::DataSink& sink) {
                                     // The record, then blanks.
                                     std::string chunk(std::min<size_t>(size, 64 * 1024), ' ');
                                     for (size_t i = 0;
                                          i < chunk.size() && offset + i < record.size(); ++i)
                                         chunk[i] = record[offset + i];
                                     sink.write(chunk.data(), chunk.size());
                                     return true;
                                 });
    });
    const int port = big.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { big.listen_after_bind(); });
    const double before = ResidentMb();
    {
        ScopedEnv service("R27_POS_SERVICE", QStringLiteral("http://127.0.0.1:%1").arg(port));
        EXPECT_EQ(pos::query_identity(), QString());
    }
    EXPECT_LT(ResidentMb() - before, 50);
    {
        // Exactly 1 MiB: read whole.
        ScopedEnv service("R27_POS_SERVICE", QStringLiteral("http://127.0.0.1:%1/fits?").arg(port));
        EXPECT_EQ(pos::query_identity(), Record("9", "", "12345678", "朝阳店"));
    }
    big.stop();
    serving.join();
}

}  // namespace
