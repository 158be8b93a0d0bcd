// The start routine run as a user would: the real program in an empty
// program folder with a temporary home, against an update server on loopback.

#include <gtest/gtest.h>
#include <httplib.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "program_folder.h"
#include "support/forwarding_proxy.h"
#include "support/http_server.h"

using test_support::ProgramFolder;
using test_support::ReadFileBytes;

namespace {

// The two titles are how these tests tell which way a start went: each start is judged by which of
// the two windows appears for its process.
const QString kMainTitle = QStringLiteral("我的主窗口");
const QString kUpdateTitle = QStringLiteral("更新窗口");

/// An update server on a free loopback port serving one manifest body, and
/// remembering the requests it got.
class ManifestServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit ManifestServer(std::string body) : body_(std::move(body)) {
        server_.Get("/CL/CLconfig.txt",
                    [this](const httplib::Request& req, httplib::Response& res) {
                        {
                            std::lock_guard<std::mutex> lock(mutex_);
                            requests_.push_back(req);
                        }
                        if (handler_) {
                            handler_(req, res);
                            return;
                        }
                        res.set_content(body_, "text/plain");
                    });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~ManifestServer() {
        server_.stop();
        thread_.join();
    }
    void set_handler(Handler h) { handler_ = std::move(h); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    std::vector<httplib::Request> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    httplib::Server server_;
    std::string body_;
    Handler handler_;
    int port_ = 0;
    std::thread thread_;
    // Guards requests_ alone. body_ is fixed by the constructor, and handler_ relies on being set
    // before the first request.
    std::mutex mutex_;
    std::vector<httplib::Request> requests_;
};

std::string Manifest(const std::string& version) {
    return "【版本号】" + version +
           "【/版本号】\r\n【强制更新】n【/强制更新】\r\n【更新内容】x\r\n【/更新内容】\r\n";
}

// Reads the page from the source tree at run time, so an edit to the page changes the expected
// bytes along with it.
QByteArray LoadingPageSource() {
    return ReadFileBytes(QStringLiteral(R27_SOURCE_DIR "/src/resources/loading_page.html"));
}

bool IsExecutable(const QString& path) {
    return QFileInfo(path).permissions() & QFileDevice::ExeOwner;
}

TEST(Startup, FirstStartWritesItsFilesAndOpensTheMainWindow) {
    ManifestServer server(Manifest("1.0"));
    ProgramFolder folder;
    folder.set_env(QStringLiteral("R27_UPDATE_SERVER"), server.base());
    QDir().mkpath(folder.desktop_dir());
    const QString obsolete = folder.desktop_dir() + QStringLiteral("/Halvane体彩兑奖G3.desktop");
    QFile(obsolete).open(QIODevice::WriteOnly);
    // An older loading page is replaced.
    QFile old(folder.program_dir() + QStringLiteral("/离线.html"));
    old.open(QIODevice::WriteOnly);
    old.write("old page, much longer than nothing at all ...............................");
    old.close();

    // Every user's session may run the program (a program in a private
    // folder gets no machine-wide entry).
    QFile::setPermissions(folder.root(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadOther | QFile::ExeOther);
    QProcess* program = folder.start();
    ASSERT_NE(ProgramFolder::WaitForWindow(kMainTitle, 10000, program->processId()), 0u);

    EXPECT_EQ(ReadFileBytes(folder.program_dir() + QStringLiteral("/离线.html")),
              LoadingPageSource());

    // The machine-wide value (the tests run as root) goes to the system
    // autostart folder, the Startup shortcut to the user's: one each, and
    // beside the shortcut the user's mask of the machine-wide entry.
    const QString autostart =
        folder.system_autostart_dir() + QStringLiteral("/r27-desktop.desktop");
    const QByteArray entry = ReadFileBytes(autostart);
    EXPECT_TRUE(entry.contains("Exec=\"" + folder.program_path().toUtf8() + "\""))
        << entry.constData();
    EXPECT_EQ(QDir(folder.autostart_dir()).entryList(QDir::Files),
              (QStringList{QStringLiteral("Halvane体彩G3.desktop"),
                           QStringLiteral("r27-desktop.desktop")}));

    QStringList entries{autostart};
    for (const QString& dir : {folder.desktop_dir(), folder.autostart_dir()}) {
        const QString shortcut = dir + QStringLiteral("/Halvane体彩G3.desktop");
        EXPECT_TRUE(
            ReadFileBytes(shortcut).contains("\nTryExec=" + folder.program_path().toUtf8() + "\n"))
            << shortcut.toStdString();
        // A launcher on the desktop is executable; an autostart entry is not.
        EXPECT_EQ(IsExecutable(shortcut), dir == folder.desktop_dir()) << shortcut.toStdString();
        entries << shortcut;
    }
    EXPECT_FALSE(IsExecutable(autostart));
    for (const QString& path : entries) {
        const QByteArray text = ReadFileBytes(path);
        for (const char* key : {"\nIcon=r27-desktop\n", "\nComment=", "\nCategories="})
            EXPECT_TRUE(text.contains(key)) << path.toStdString() << " lacks " << key;
        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {path});
        ASSERT_TRUE(validate.waitForFinished(10000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().constData();
    }
    EXPECT_TRUE(QFile::exists(
        folder.home() + QStringLiteral("/.local/share/icons/hicolor/32x32/apps/r27-desktop.png")));
    EXPECT_FALSE(QFile::exists(obsolete));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const httplib::Request& r = requests.front();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.get_header_value("Accept"), "*/*");
    EXPECT_EQ(r.get_header_value("Referer"),
              (server.base() + QStringLiteral("/CL/CLconfig.txt")).toStdString());
    EXPECT_EQ(r.get_header_value("Accept-Language"), "zh-CN,zh;q=0.9,en;q=0.8");
    EXPECT_EQ(r.get_header_value("User-Agent"),
              "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/50.0.2661.102 Safari/537.36");
    EXPECT_EQ(r.get_header_value("Content-Type"), "application/x-www-form-urlencoded");
}

/// A manifest offering version 1.1, padded with blanks to exactly `size` bytes.
std::string PaddedManifest(size_t size) {
    // resize() would cut the manifest if size were smaller than it; the callers pass about 1 MiB.
    // The blanks land after the last closing tag, so the version is still cut as "1.1".
    std::string body = Manifest("1.1");
    body.resize(size, ' ');
    return body;
}

// Any version text other than exactly "1.0" opens the update window, even a lower one, while a
// missing version opens the main window. The last two cases mark the size limit: 1048576 bytes are
// read as a manifest, 1048577 are not, though both carry version 1.1.
TEST(Startup, ManifestVersionDecidesTheWindow) {
    struct Case {
        const char* name;
        std::string body;  // empty: the update server is unreachable
        bool reachable;
        QString title;
    } cases[] = {
        {"version 1.0", Manifest("1.0"), true, kMainTitle},
        {"no version tags", "nothing to see here", true, kMainTitle},
        {"server unreachable", "", false, kMainTitle},
        {"version 1.1", Manifest("1.1"), true, kUpdateTitle},
        {"version with a leading blank", Manifest(" 1.0"), true, kUpdateTitle},
        {"lower version", Manifest("0.9"), true, kUpdateTitle},
        {"cut off inside the version", "【版本号】1.", true, kUpdateTitle},
        {"a manifest of 1 MiB", PaddedManifest(1024 * 1024), true, kUpdateTitle},
        {"a body over 1 MiB is no manifest", PaddedManifest(1024 * 1024 + 1), true, kMainTitle},
    };
    for (const Case& c : cases) {
        ManifestServer server(c.body);
        // A fresh folder for each case keeps files and settings of one start from influencing the
        // next.
        ProgramFolder folder;
        // The server runs in every case; the unreachable one differs in that the program is not
        // told its address.
        if (c.reachable) folder.set_env(QStringLiteral("R27_UPDATE_SERVER"), server.base());
        QProcess* program = folder.start();
        const qint64 pid = program->processId();
        EXPECT_NE(ProgramFolder::WaitForWindow(c.title, 10000, pid), 0u) << c.name;
        // Once the expected window is there, the other one must be absent, so a start that opened
        // both would fail too.
        const QString other = c.title == kMainTitle ? kUpdateTitle : kMainTitle;
        EXPECT_TRUE(ProgramFolder::FindWindows(other, pid).empty()) << c.name;
    }
}

// A till behind a mandatory proxy: the update server's name resolves only
// through the proxy, which the session names or the program's setting (with
// credentials). The server gets the manifest request's lines as a direct
// request gives them; a proxy that refuses the credentials is asked once and
// the log names it, never the password.
TEST(Startup, ManifestGoesThroughTheProxy) {
    test_support::TestHttpServer server;
    server.answer("GET", "/CL/CLconfig.txt", 200, Manifest("1.1"));
    const std::map<std::string, int> hosts{{"updates.chain.test", server.port()}};
    test_support::ForwardingProxy open_proxy(hosts);
    test_support::ForwardingProxy auth_proxy(hosts, "till", "s3cret");
    const QString open = QString::fromStdString(open_proxy.host_and_port());
    const QString auth = QString::fromStdString(auth_proxy.host_and_port());
    const QString chain_server = QStringLiteral("http://updates.chain.test:8315/ ");
    const struct {
        const char* name;
        QString update_server;
        QString variable;
        QString proxy;
        QString title;
    } cases[] = {
        {"direct", QString::fromStdString(server.base_url()), QString(), QString(), kUpdateTitle},
        {"the name without the proxy", chain_server, QString(), QString(), kMainTitle},
        {"http_proxy", chain_server, QStringLiteral("http_proxy"), open, kUpdateTitle},
        {"R27_PROXY with credentials", chain_server, QStringLiteral("R27_PROXY"),
         QStringLiteral("http://till:s3cret@") + auth, kUpdateTitle},
        {"R27_PROXY with refused credentials", chain_server, QStringLiteral("R27_PROXY"),
         QStringLiteral("http://till:wrong-pw@") + auth, kMainTitle},
    };
    std::vector<std::string> direct_lines;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = server.requests().size();
        ProgramFolder folder;
        folder.set_env(QStringLiteral("R27_UPDATE_SERVER"), c.update_server);
        for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "R27_PROXY"})
            folder.unset_env(QString::fromLatin1(v));
        if (!c.variable.isEmpty()) folder.set_env(c.variable, c.proxy);
        QProcess* program = folder.start();
        EXPECT_NE(ProgramFolder::WaitForWindow(c.title, 15000, program->processId()), 0u);
        const std::vector<test_support::RecordedRequest> requests = server.requests();
        if (c.title == kMainTitle) {
            EXPECT_EQ(requests.size(), before);
        } else {
            ASSERT_EQ(requests.size(), before + 1);
            EXPECT_EQ(requests.back().target, "/CL/CLconfig.txt");
            std::vector<std::string> lines;
            // The same lines but for the server's name in Host and Referer.
            for (std::string line : requests.back().header_lines) {
                if (line.rfind("Host:", 0) == 0) continue;
                const std::string name = "http://updates.chain.test:8315";
                if (const size_t at = line.find(name); at != std::string::npos)
                    line.replace(at, name.size(), server.base_url());
                lines.push_back(line);
            }
            if (direct_lines.empty())
                direct_lines = lines;
            else
                EXPECT_EQ(lines, direct_lines);
        }
        if (c.proxy.contains(QStringLiteral("wrong-pw"))) {
            program->kill();
            program->waitForFinished();
            // One exchange: the request with the credentials, and at most
            // libcurl's one answer to the proxy's challenge with the same.
            EXPECT_GE(auth_proxy.refused(), 1);
            EXPECT_LE(auth_proxy.refused(), 2);
            const QByteArray log = ReadFileBytes(folder.log_file());
            EXPECT_TRUE(log.contains("(through the proxy " + auth.toUtf8() + ")")) << log.data();
            EXPECT_FALSE(log.contains("wrong-pw"));
        }
    }
}

TEST(Startup, OddManifestsStillEndInTheMainWindow) {
    std::string huge(20 * 1024 * 1024, 'x');
    std::string binary;
    // 37 is odd, so the step runs through all 256 byte values before repeating: 11, 48, 85 and so
    // on, each value 16 times in 4096 bytes. The body therefore holds zero bytes and sequences
    // that are not valid UTF-8.
    for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 37 + 11) % 256));
    const QString utf16 = QString::fromStdString(Manifest("1.1"));
    std::string utf16_bytes("\xff\xfe", 2);
    // Two bytes per UTF-16 unit, in the machine's byte order, which on a little-endian machine
    // fits the mark in front. The text offers version 1.1, so a program that did recognise it
    // would show the update window.
    utf16_bytes.append(reinterpret_cast<const char*>(utf16.utf16()), utf16.size() * 2);
    for (const std::string& body : {huge, binary, utf16_bytes}) {
        ManifestServer server(body);
        ProgramFolder folder;
        folder.set_env(QStringLiteral("R27_UPDATE_SERVER"), server.base());
        QProcess* program = folder.start();
        EXPECT_NE(ProgramFolder::WaitForWindow(kMainTitle, 15000, program->processId()), 0u)
            << "body of " << body.size() << " bytes";
    }
}

TEST(Startup, UnwritableFoldersAreSkippedSilently) {
    ManifestServer server(Manifest("1.0"));
    ProgramFolder folder;
    folder.set_env(QStringLiteral("R27_UPDATE_SERVER"), server.base());
    // Root may write anywhere, so make the targets impossible instead: a
    // folder where the loading page goes, files where the home's folders go.
    QDir().mkpath(folder.program_dir() + QStringLiteral("/离线.html"));
    // An empty file in place of a folder makes creating anything below that path fail, for root as
    // well.
    QFile(folder.config_home()).open(QIODevice::WriteOnly);
    QFile(folder.desktop_dir()).open(QIODevice::WriteOnly);

    QProcess* program = folder.start();
    EXPECT_NE(ProgramFolder::WaitForWindow(kMainTitle, 10000, program->processId()), 0u);
    EXPECT_TRUE(QFileInfo(folder.program_dir() + QStringLiteral("/离线.html")).isDir());
    // The failed writes do not end the start routine early: the update check still takes place,
    // once.
    EXPECT_EQ(server.requests().size(), 1u);
}

// An update cut short leaves the side file or the old program; the next start
// takes both away.
TEST(Startup, LeftoversOfAnInterruptedUpdateAreRemoved) {
    ManifestServer server(Manifest("1.0"));
    ProgramFolder folder;
    folder.set_env(QStringLiteral("R27_UPDATE_SERVER"), server.base());
    const QStringList leftovers = {folder.program_path() + QStringLiteral(".download"),
                                   folder.program_dir() + QStringLiteral("/更新程序")};
    for (const QString& path : leftovers) {
        QFile f(path);
        // The files must really exist beforehand, otherwise their absence after the start would
        // show nothing.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("14 MB of an old program");
    }
    QProcess* program = folder.start();
    ASSERT_NE(ProgramFolder::WaitForWindow(kMainTitle, 10000, program->processId()), 0u);
    for (const QString& path : leftovers) EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
}

TEST(Startup, SecondInstanceShowsTheMessageAndTouchesNothing) {
    ManifestServer server(Manifest("1.0"));
    ProgramFolder folder;
    folder.set_env(QStringLiteral("R27_UPDATE_SERVER"), server.base());
    QProcess* first = folder.start();
    const quint64 first_window =
        ProgramFolder::WaitForWindow(kMainTitle, 10000, first->processId());
    ASSERT_NE(first_window, 0u);

    const QString page = folder.program_dir() + QStringLiteral("/离线.html");
    const QString shortcut = folder.desktop_dir() + QStringLiteral("/Halvane体彩G3.desktop");
    QFile::remove(page);
    QFile::remove(shortcut);

    QProcess* second = folder.start();
    const qint64 second_pid = second->processId();
    QElapsedTimer clock;
    clock.start();
    const quint64 box = ProgramFolder::WaitForWindow(QStringLiteral("友情提醒"), 5000, second_pid);
    EXPECT_NE(box, 0u);
    const qint64 shown_at = clock.elapsed();

    ASSERT_TRUE(second->waitForFinished(10000));
    const qint64 ended_at = clock.elapsed();
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    // The box closes by itself after five seconds.
    EXPECT_GE(ended_at - shown_at, 4500);

    EXPECT_FALSE(QFile::exists(page));
    EXPECT_FALSE(QFile::exists(shortcut));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(first->state(), QProcess::Running);
    // The first instance's window was brought forward and kept above others.
    const QString state = test_support::RunCommand(
        QStringLiteral("xprop"),
        {QStringLiteral("-id"), QString::number(first_window), QStringLiteral("_NET_WM_STATE")});
    EXPECT_TRUE(state.contains(QStringLiteral("_NET_WM_STATE_ABOVE"))) << state.toStdString();
}

// Started from cron, su or ssh, the program has no XDG_RUNTIME_DIR; it still
// finds the lock of the instance that runs (here in the temporary folder,
// which the folder's own TMPDIR keeps apart from other tests).
TEST(Startup, StartWithoutRuntimeFolderIsRefusedAsSecondInstance) {
    ManifestServer server(Manifest("1.0"));
    ProgramFolder folder;
    folder.set_env(QStringLiteral("R27_UPDATE_SERVER"), server.base());
    folder.unset_env(QStringLiteral("XDG_RUNTIME_DIR"));
    const QString temp = folder.root() + QStringLiteral("/tmp");
    ASSERT_TRUE(QDir().mkpath(temp));
    folder.set_env(QStringLiteral("TMPDIR"), temp);
    QProcess* first = folder.start();
    ASSERT_NE(ProgramFolder::WaitForWindow(kMainTitle, 10000, first->processId()), 0u);

    QProcess* second = folder.start();
    // Twelve seconds cover the start and the five seconds the message box stays open.
    ASSERT_TRUE(second->waitForFinished(12000)) << "the second instance runs beside the first";
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(Startup, SimultaneousStartsLeaveExactlyOneRunning) {
    ManifestServer server(Manifest("1.0"));
    ProgramFolder folder;
    folder.set_env(QStringLiteral("R27_UPDATE_SERVER"), server.base());
    std::vector<QProcess*> programs;
    for (int i = 0; i < 6; ++i) programs.push_back(folder.start());

    int ended = 0;
    for (QProcess* p : programs) {
        // The instance that keeps running uses up its full 12 seconds here and is not counted. The
        // waits run one after another, but the processes run side by side, so those later in the
        // list have often ended already.
        if (p->waitForFinished(12000)) {
            EXPECT_EQ(p->exitCode(), 0);
            ++ended;
        }
    }
    EXPECT_EQ(ended, 5);
    // Searched without a process id, because any of the six may be the one that stayed.
    EXPECT_EQ(ProgramFolder::FindWindows(kMainTitle).size(), 1u);
}

TEST(Startup, ServerThatNeverAnswersEndsInTheMainWindowWithinTheLimits) {
    // Declared before the server, so that it outlives the server's threads:
    // the handler still reads it while the server stops.
    std::atomic<bool> release{false};
    ManifestServer server("");
    server.set_handler([&](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 600 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        res.set_content(Manifest("1.1"), "text/plain");
    });
    ProgramFolder folder;
    folder.set_env(QStringLiteral("R27_UPDATE_SERVER"), server.base());
    QProcess* program = folder.start();
    // The helper gives up after its 15 s receive limit; no window before that.
    EXPECT_EQ(ProgramFolder::WaitForWindow(kMainTitle, 3000, program->processId()), 0u);
    const qint64 pid = program->processId();
    EXPECT_NE(ProgramFolder::WaitForWindow(kMainTitle, 40000, pid), 0u)
        << "program " << (program->waitForFinished(0) ? "ended" : "still running") << ", exit code "
        << program->exitCode() << ", status " << program->exitStatus();
    release = true;
}

}  // namespace
