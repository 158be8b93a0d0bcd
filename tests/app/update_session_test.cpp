// The update window driven in this process with a session of its own: a
// program file in a temporary folder, a loopback server serving the new
// program, real windows and message boxes on the test desktop. The ends that
// would end the process (hand-over, removal, closing mid-download) are
// recorded instead; the real ones are run by update_window_test.

#include "app/update/update_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/update/update_window.h"
#include "framework/form.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/http_server.h"
#include "wait.h"

namespace {

using test_support::PumpEventsUntil;

const QString kFailureText = QStringLiteral("更新失败，当前版本可继续使用，请稍后再试。");
const QString kNoticeTitle = QStringLiteral("温馨提示");
const std::string kProgramPath = "/CL/new-program";

std::string RandomBytes(qsizetype size, quint32 seed) {
    std::string bytes(static_cast<size_t>(size), '\0');
    QRandomGenerator generator(seed);
    for (char& c : bytes) c = static_cast<char>(generator.bounded(256));
    return bytes;
}

QString Md5(const std::string& bytes) {
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                 QCryptographicHash::Md5)
            .toHex());
}

// By the system's bytes, so that a folder named in GBK reads too.
QByteArray ReadAll(const QString& path) {
    QByteArray bytes;
    platform::ReadRegularFile(path, &bytes);
    return bytes;
}

/// Serves bytes in `pieces` pieces, `pause` apart, with their length.
void ServeSlowly(test_support::TestHttpServer& server, const std::string& bytes, int pieces,
                 std::chrono::milliseconds pause) {
    server.on(
        "GET", kProgramPath,
        [&server, &bytes, pieces, pause](const httplib::Request&, httplib::Response& res) {
            const size_t piece = bytes.size() / static_cast<size_t>(pieces) + 1;
            res.set_content_provider(
                bytes.size(), "application/octet-stream",
                [&server, &bytes, piece, pause](size_t offset, size_t, httplib::DataSink& sink) {
                    if (server.wait_for_stop(pause)) return false;
                    return sink.write(bytes.data() + offset,
                                      std::min(piece, bytes.size() - offset));
                });
        });
}

/// The names of this process's threads.
std::vector<QString> ThreadNames() {
    std::vector<QString> names;
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        names.push_back(
            QString::fromUtf8(ReadAll(QStringLiteral("/proc/self/task/%1/comm").arg(task)))
                .trimmed());
    }
    return names;
}

bool UpdateThreadRuns() {
    const std::vector<QString> names = ThreadNames();
    return std::find(names.begin(), names.end(), QStringLiteral("r27-update")) != names.end();
}

/// Answers every message box the window shows with `answer` and records it.
class BoxAnswerer {
public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer) {
        QObject::connect(&timer_, &QTimer::timeout, [this, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            texts.push_back(box->text());
            titles.push_back(box->windowTitle());
            box->button(answer)->click();
        });
        timer_.start(20);
    }
    std::vector<QString> texts;
    std::vector<QString> titles;

private:
    QTimer timer_;
};

/// A program file in a folder of its own, the update's session for it and
/// the update window, with the session's ends recorded.
class UpdateRoad {
public:
    /// In a folder named in GBK ("体彩", unpacked from an archive made on
    /// Windows) when gbk_folder is set.
    UpdateRoad(const QString& address, const QString& md5, const QString& force = QString(),
               bool gbk_folder = false) {
        QString folder = folder_.path();
        if (gbk_folder) {
            gbk_folder_ = QFile::encodeName(folder) + "/\xcc\xe5\xb2\xca";
            ::mkdir(gbk_folder_.constData(), 0700);
            folder = platform::DecodePath(gbk_folder_);
        }
        const QString program = folder + QStringLiteral("/体彩程序");
        platform::WriteNewFile(program, kOldProgram, kRunnable);
        files = {program, program + QStringLiteral(".download"),
                 folder + QStringLiteral("/更新程序")};
        start(address, md5, force, files);
    }
    /// A session whose program does not know its own path.
    UpdateRoad(const QString& address, const QString& md5, const UpdateFiles& no_files) {
        start(address, md5, QString(), no_files);
    }

    void start(const QString& address, const QString& md5, const QString& force,
               const UpdateFiles& session_files) {
        UpdateManifestRecord manifest;
        manifest.version = QStringLiteral("1.1");
        manifest.force_update = force;
        manifest.download_url = address;
        manifest.md5 = md5;
        manifest.release_notes = QStringLiteral("修复若干问题\r\n提高速度");
        UpdateEnds ends;
        ends.hand_over = [this](const UpdateFiles& f) { handed_over.push_back(f.program); };
        ends.remove_program = [this](const UpdateFiles& f) { removed.push_back(f.program); };
        ends.end_process = [this] { ++process_ends; };
        session = std::make_unique<UpdateSession>(manifest, session_files, QString(), ends);
        main_window.set_title(QStringLiteral("我的主窗口"));
        window = std::make_unique<rg_GengXinChuangKou>(*session, main_window);
        window->open_as_main_window();
    }

    ~UpdateRoad() {
        window.reset();
        main_window.destroy();
        // Qt cannot name a GBK folder to remove it.
        if (!gbk_folder_.isEmpty()) {
            for (const QString& path : {files.program, files.side, files.old})
                platform::RemoveFile(path);
            ::rmdir(gbk_folder_.constData());
        }
    }

    bool program_unchanged() const {
        return ReadAll(files.program) == kOldProgram &&
               (platform::FileMode(files.program) & 0x700) == (kRunnable & 0x700);
    }

    static inline const QByteArray kOldProgram = QByteArrayLiteral("#!/bin/sh\necho old\n");
    static constexpr QFile::Permissions kRunnable = QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ExeOwner | QFile::ReadUser |
                                                    QFile::WriteUser | QFile::ExeUser;

    UpdateFiles files;
    framework::Form main_window;
    std::unique_ptr<UpdateSession> session;
    std::unique_ptr<rg_GengXinChuangKou> window;
    std::vector<QString> handed_over;
    std::vector<QString> removed;
    int process_ends = 0;

private:
    QTemporaryDir folder_;
    QByteArray gbk_folder_;
};

class VerifiedDownload : public ::testing::TestWithParam<bool> {};

TEST_P(VerifiedDownload, IsSwappedInAndHandedOver) {
    test_support::TestHttpServer server;
    const std::string bytes = RandomBytes(3 << 20, 27);
    ServeSlowly(server, bytes, 20, std::chrono::milliseconds(20));
    UpdateRoad road(QString::fromStdString(server.base_url() + kProgramPath), Md5(bytes), QString(),
                    GetParam());
    // A leftover side file of an interrupted update is replaced, not appended to.
    ASSERT_TRUE(platform::WriteNewFile(road.files.side, "left over", UpdateRoad::kRunnable));

    EXPECT_EQ(road.window->notes_box->toPlainText(), QStringLiteral("修复若干问题\n提高速度"));
    std::vector<int> shown;
    QObject::connect(road.window->progress_bar, &QProgressBar::valueChanged,
                     [&shown](int value) { shown.push_back(value); });
    road.window->update_now_button->click();
    EXPECT_FALSE(road.window->update_now_button->isEnabled());
    EXPECT_FALSE(road.window->later_button->isEnabled());
    ASSERT_TRUE(PumpEventsUntil([&] { return !road.handed_over.empty(); }, 20000));

    ASSERT_TRUE(road.session->result().has_value());
    EXPECT_TRUE(road.session->result()->verified);
    EXPECT_EQ(road.session->result()->failure, QString());
    EXPECT_EQ(road.session->progress(), 100);
    EXPECT_EQ(road.handed_over, std::vector<QString>{road.files.program});
    // The new program took the program's name and its permissions; the old
    // one waits under its name; the side file is gone into the swap.
    EXPECT_EQ(ReadAll(road.files.program).toStdString(), bytes);
    EXPECT_EQ(platform::FileMode(road.files.program) & 0x700, UpdateRoad::kRunnable & 0x700);
    EXPECT_EQ(ReadAll(road.files.old), UpdateRoad::kOldProgram);
    EXPECT_FALSE(platform::PathExists(road.files.side));
    // The bar rose step by step to 100; the button now starts the new program.
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](int v) { return v > 0 && v < 100; }));
    EXPECT_EQ(shown.back(), 100);
    EXPECT_EQ(road.window->update_now_button->text(), QStringLiteral("立即启动"));
    EXPECT_TRUE(road.window->update_now_button->isEnabled());
    road.window->update_now_button->click();
    EXPECT_EQ(road.handed_over.size(), 2u);
    EXPECT_EQ(road.process_ends, 0);
    EXPECT_EQ(server.requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(UpdateSessionWindow, VerifiedDownload, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "InAFolderNamedInGbk" : "InAUtf8Folder";
                         });

struct FailureCase {
    const char* name;
    /// What the server does with the request for the new program.
    std::function<void(test_support::TestHttpServer&, const std::string&)> serve;
    bool wrong_digest = false;
    bool knows_its_path = true;
    /// The session's failure reason; empty: not checked (the network
    /// library's own words).
    QString failure;
};

TEST(UpdateSessionWindow, FailedDownloadsLeaveTheProgramAndOfferTheUpdateAgain) {
    const std::string bytes = RandomBytes(1 << 20, 5);
    const std::vector<FailureCase> cases = {
        {"wrong digest",
         [](test_support::TestHttpServer& server, const std::string& body) {
             server.answer("GET", kProgramPath, 200, body);
         },
         true, true, QStringLiteral("the new program does not verify")},
        {"connection cut halfway",
         [](test_support::TestHttpServer& server, const std::string& body) {
             server.on("GET", kProgramPath,
                       [&body](const httplib::Request&, httplib::Response& res) {
                           res.set_content_provider(
                               body.size(), "application/octet-stream",
                               [&body](size_t offset, size_t, httplib::DataSink& sink) {
                                   if (offset > 0) return false;
                                   return sink.write(body.data(), body.size() / 2);
                               });
                       });
         },
         false, true, QString()},
        {"program without its own path",
         [](test_support::TestHttpServer& server, const std::string& body) {
             server.answer("GET", kProgramPath, 200, body);
         },
         false, false, QString()},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TestHttpServer server;
        c.serve(server, bytes);
        const QString address = QString::fromStdString(server.base_url() + kProgramPath);
        const QString md5 =
            c.wrong_digest ? QStringLiteral("0123456789abcdef0123456789abcdef") : Md5(bytes);
        std::unique_ptr<UpdateRoad> road =
            c.knows_its_path ? std::make_unique<UpdateRoad>(address, md5)
                             : std::make_unique<UpdateRoad>(address, md5, UpdateFiles{});
        BoxAnswerer answerer(QMessageBox::Ok);
        road->window->update_now_button->click();
        ASSERT_TRUE(PumpEventsUntil([&] { return !answerer.texts.empty(); }, 20000))
            << "no failure message";
        EXPECT_EQ(answerer.texts, std::vector<QString>{kFailureText});
        EXPECT_EQ(answerer.titles, std::vector<QString>{kNoticeTitle});
        EXPECT_TRUE(road->handed_over.empty());
        EXPECT_EQ(road->window->progress_bar->value(), 0);
        EXPECT_EQ(road->window->update_now_button->text(), QStringLiteral("立即更新"));
        EXPECT_TRUE(road->window->update_now_button->isEnabled());
        EXPECT_TRUE(road->window->later_button->isEnabled());
        if (!c.knows_its_path) {
            EXPECT_FALSE(road->session->result().has_value());
            EXPECT_TRUE(server.requests().empty());
            continue;
        }
        ASSERT_TRUE(road->session->result().has_value());
        EXPECT_FALSE(road->session->result()->verified);
        EXPECT_FALSE(road->session->result()->failure.isEmpty());
        if (!c.failure.isEmpty()) {
            EXPECT_EQ(road->session->result()->failure, c.failure);
        }
        EXPECT_TRUE(road->program_unchanged());
        EXPECT_FALSE(QFile::exists(road->files.side));
        EXPECT_FALSE(QFile::exists(road->files.old));
    }
}

TEST(UpdateSessionWindow, ClosedDuringTheDownloadStopsItAndLeavesNothing) {
    test_support::TestHttpServer server;
    const std::string bytes = RandomBytes(1 << 20, 9);
    // About 20 s in all: the window goes long before the end.
    ServeSlowly(server, bytes, 100, std::chrono::milliseconds(200));
    auto road = std::make_unique<UpdateRoad>(
        QString::fromStdString(server.base_url() + kProgramPath), Md5(bytes));
    road->window->update_now_button->click();
    ASSERT_TRUE(PumpEventsUntil([&] { return road->window->progress_bar->value() > 0; }, 10000))
        << "the download did not start";
    ASSERT_TRUE(UpdateThreadRuns());

    road->window->destroy();
    EXPECT_EQ(road->process_ends, 1);
    EXPECT_FALSE(QFile::exists(road->files.side));
    // The form goes too: the download gives up at its next progress report
    // instead of running on, and its thread ends with the form.
    QElapsedTimer clock;
    clock.start();
    road->window.reset();
    EXPECT_LT(clock.elapsed(), 3000) << "the form waited for the download";
    EXPECT_FALSE(UpdateThreadRuns());
    EXPECT_TRUE(road->handed_over.empty());
    EXPECT_TRUE(road->program_unchanged());
    EXPECT_FALSE(QFile::exists(road->files.side));
    EXPECT_FALSE(QFile::exists(road->files.old));
}

TEST(UpdateSessionWindow, PuttingOffFollowsTheManifestsCompulsoryFlag) {
    // Optional: the main window takes over, the update window goes.
    {
        UpdateRoad road(QStringLiteral("http://127.0.0.1:9/none"), QString(), QStringLiteral("Y"));
        road.window->later_button->click();
        EXPECT_TRUE(road.main_window.is_open());
        EXPECT_TRUE(PumpEventsUntil([&] { return !road.window->is_open(); }, 5000));
        EXPECT_TRUE(road.removed.empty());
    }
    // Compulsory: the program is removed only once the clerk says yes.
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        UpdateRoad road(QStringLiteral("http://127.0.0.1:9/none"), QString(), QStringLiteral("y"));
        BoxAnswerer answerer(answer);
        road.window->later_button->click();
        ASSERT_EQ(answerer.texts.size(), 1u);
        EXPECT_EQ(answerer.texts[0],
                  QStringLiteral("此版本必须更新，否则软件将无法使用，是否坚持退出更新？"));
        EXPECT_EQ(road.removed, answer == QMessageBox::Yes
                                    ? std::vector<QString>{road.files.program}
                                    : std::vector<QString>{});
        EXPECT_FALSE(road.main_window.is_open());
        EXPECT_TRUE(road.window->is_open());
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (at build time) needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
