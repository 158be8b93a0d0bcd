// The floating logo, its tray icon and the tray menu, driven as a user drives
// them: the real program in a temporary program folder on the test desktop
// (1920 x 1080 with a 30 px panel at the bottom), mouse and keys by xdotool.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>
#include <cstring>
#include <functional>
#include <set>

#include "program_folder.h"
#include "wait.h"
#include "x11_test_support.h"

using test_support::PollUntil;
using test_support::ProgramFolder;
using test_support::PumpEventsFor;
using test_support::PumpEventsUntil;
using test_support::ReadFileBytes;
using test_support::RunCommand;

namespace {

const QString kMainTitle = QStringLiteral("我的主窗口");
const QString kBrowserTitle = QStringLiteral("体彩兑奖R27");
const QStringList kMenuCaptions = {QStringLiteral("重启自身"), QStringLiteral("离线付款码"),
                                   QStringLiteral("打开运维站"), QStringLiteral("退出")};
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr int kTaskbarHeight = 30;
constexpr int kLogoSize = 48;

struct Geometry {
    int x = -99999;
    int y = -99999;
    int width = 0;
    int height = 0;
    bool operator==(const Geometry& o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
    return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

QString Xdotool(const QStringList& arguments) {
    return RunCommand(QStringLiteral("xdotool"), arguments, 10000);
}

Geometry WindowGeometry(quint64 window) {
    Geometry g;
    const QString shell = Xdotool({"getwindowgeometry", "--shell", QString::number(window)});
    for (const QString& line : shell.split('\n')) {
        const QString value = line.section('=', 1);
        if (line.startsWith("X=")) g.x = value.toInt();
        if (line.startsWith("Y=")) g.y = value.toInt();
        if (line.startsWith("WIDTH=")) g.width = value.toInt();
        if (line.startsWith("HEIGHT=")) g.height = value.toInt();
    }
    return g;
}

std::set<quint64> VisibleWindowsOf(qint64 pid) {
    std::set<quint64> ids;
    const QString out =
        Xdotool({"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name", ""});
    for (const QString& line : out.split('\n')) {
        bool ok = false;
        const quint64 id = line.trimmed().toULongLong(&ok);
        if (ok) ids.insert(id);
    }
    return ids;
}

/// Waits until the window stands at expected; the last geometry seen.
Geometry WaitForGeometry(quint64 window, const Geometry& expected) {
    Geometry last;
    PollUntil([&] { return (last = WindowGeometry(window)) == expected; }, 5000);
    return last;
}

QPoint Centre(const Geometry& g) { return QPoint(g.x + g.width / 2, g.y + g.height / 2); }

/// The program's balloon: a visible tooltip window of it other than those
/// left out; 0 when none came within 10 s.
quint64 WaitForBalloon(qint64 pid, const std::set<quint64>& others) {
    quint64 balloon = 0;
    PollUntil(
        [&] {
            for (quint64 id : VisibleWindowsOf(pid)) {
                if (others.count(id)) continue;
                const QString type =
                    RunCommand("xprop", {"-id", QString::number(id), "_NET_WM_WINDOW_TYPE"});
                if (type.contains("TOOLTIP")) balloon = id;
            }
            return balloon != 0;
        },
        10000);
    return balloon;
}

/// True when the balloon's point (a corner, or its arrow) is at the icon:
/// the icon's centre lies within the balloon's rectangle or just beside it.
bool PointsAt(const Geometry& balloon, const Geometry& icon) {
    const QRect near =
        QRect(balloon.x, balloon.y, balloon.width, balloon.height).adjusted(-16, -16, 16, 16);
    return near.contains(Centre(icon));
}

void MoveMouse(QPoint at) {
    Xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
}

void Click(QPoint at, int button, int count = 1) {
    MoveMouse(at);
    Xdotool(
        {"click", "--repeat", QString::number(count), "--delay", "80", QString::number(button)});
}

/// The menu the test expects, built here as a pop-up of its own: its item
/// rectangles tell where the program's menu has its rows, and its picture is
/// what the program's menu must look like.
class ReferenceMenu {
public:
    ReferenceMenu() {
        for (const QString& caption : kMenuCaptions) menu_.addAction(caption);
        menu_.popup(QPoint(200, 200));
        PumpEventsUntil([this] { return menu_.isVisible(); }, 10000);
        PumpEventsFor(200);  // let it paint before it is photographed
        picture_ = Grab(menu_.geometry());
        for (QAction* action : menu_.actions()) rows_.push_back(menu_.actionGeometry(action));
        size_ = menu_.size();
        menu_.hide();
        QApplication::processEvents();
    }

    QSize size() const { return size_; }
    /// The centre of row index relative to the menu's top-left corner.
    QPoint row_centre(int index) const { return rows_[index].center(); }
    const QImage& picture() const { return picture_; }

    static QImage Grab(const QRect& rect) {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

private:
    QMenu menu_;
    std::vector<QRect> rows_;
    QSize size_;
    QImage picture_;
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        bin_ = folder_.root() + "/bin";
        QDir().mkpath(bin_);
        folder_.set_env("PATH", bin_ + ":" + qEnvironmentVariable("PATH"));
        folder_.set_env("R27_MAINTENANCE_SERVER", "http://127.0.0.1:9/station");
    }

    QString settings_path() const { return folder_.program_dir() + "/Mconfig.ini"; }

    void write_settings(const QByteArray& content) {
        QFile file(settings_path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    /// A stand-in for a command on PATH: a script that appends its arguments
    /// to a record file and ends with exit_code.
    QString record_command(const QString& name, int exit_code) {
        const QString record = folder_.root() + "/" + name + ".record";
        const QString script = bin_ + "/" + name;
        QFile file(script);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '%1'\nexit %2\n")
                       .arg(record)
                       .arg(exit_code)
                       .toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return record;
    }

    /// Starts the program and waits for the logo; false when it never came.
    bool start() {
        process_ = folder_.start();
        logo_ = ProgramFolder::WaitForWindow(kMainTitle, 15000, process_->processId());
        return logo_ != 0;
    }

    Geometry logo() const { return WindowGeometry(logo_); }

    /// The program's tray icon: its window embedded in the panel's band.
    quint64 tray_icon() {
        quint64 found = 0;
        PollUntil(
            [&] {
                for (quint64 id : VisibleWindowsOf(process_->processId())) {
                    const Geometry g = WindowGeometry(id);
                    if (id != logo_ && g.y >= kScreenHeight - kTaskbarHeight && g.width <= 32)
                        found = id;
                }
                return found != 0;
            },
            10000);
        return found;
    }

    /// Clicks button at `at` and waits for the program's pop-up menu; its id.
    quint64 open_menu(QPoint at, int button) {
        return menu_opened_by([&] { Click(at, button); });
    }

    /// Does what opens the program's pop-up menu and waits for it; its id.
    quint64 menu_opened_by(const std::function<void()>& open) {
        const std::set<quint64> before = VisibleWindowsOf(process_->processId());
        open();
        quint64 menu = 0;
        PollUntil(
            [&] {
                for (quint64 id : VisibleWindowsOf(process_->processId())) {
                    const Geometry g = WindowGeometry(id);
                    if (!before.count(id) && g.height > 0 && g.width > 40) menu = id;
                }
                return menu != 0;
            },
            10000);
        // One more moment for the menu to paint before it is photographed.
        QThread::msleep(300);
        return menu;
    }

    bool wait_for_exit(int* code) {
        if (!process_->waitForFinished(10000)) return false;
        *code = process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -999;
        return true;
    }

    /// The program ends with 0, the settings file then holding settings.
    void expect_end_with_settings(const QString& settings) {
        int code = -1;
        ASSERT_TRUE(wait_for_exit(&code));
        EXPECT_EQ(code, 0);
        EXPECT_EQ(QString::fromUtf8(ReadFileBytes(settings_path())), settings);
    }

    bool browser_window_shown() {
        return !ProgramFolder::FindWindows(kBrowserTitle, process_->processId()).empty();
    }

    ProgramFolder folder_;
    QString bin_;
    QProcess* process_ = nullptr;
    quint64 logo_ = 0;
};

// The saved position, then the corrections that keep the logo on the screen:
// x at least 0 and not past the right edge; a top edge in the taskbar band
// goes just above the band; the top edge may be above the screen.
TEST_F(MainWindowTest, LogoAppearsAtTheSavedPositionInsideTheScreen) {
    const int above_taskbar = kScreenHeight - kTaskbarHeight - kLogoSize;
    const struct {
        const char* name;
        QByteArray file;  // empty: no settings file
        int x;
        int y;
    } cases[] = {
        {"no file: top-left corner", "", 0, 0},
        {"saved position", "[位置]\nx=1830\ny=950\n", 1830, 950},
        {"x negative", "[位置]\nx=-50\ny=100\n", 0, 100},
        {"x past the right edge", "[位置]\nx=5000\ny=100\n", kScreenWidth - kLogoSize, 100},
        {"top edge in the taskbar band", "[位置]\nx=300\ny=1060\n", 300, above_taskbar},
        // (The window manager itself keeps a few pixels of every window on
        // the screen, so the cases stay clear of its limits.)
        {"only the lower part over the band", "[位置]\nx=300\ny=1040\n", 300, 1040},
        {"y negative", "[位置]\nx=300\ny=-20\n", 300, -20},
        {"C number rules", "[位置]\nx= +300px\ny=abc\n", 300, 0},
        {"a huge y", "[位置]\nx=10\ny=99999999999\n", 10, above_taskbar},
        {"y just below the 32-bit end", "[位置]\nx=10\ny=2147483600\n", 10, above_taskbar},
        {"x just below the 32-bit end", "[位置]\nx=2147483600\ny=100\n", kScreenWidth - kLogoSize,
         100},
        {"a line without = is no y", "[位置]\nx=300\ny\n", 300, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(settings_path());
        if (!c.file.isEmpty()) write_settings(c.file);
        ASSERT_TRUE(start());
        EXPECT_EQ(WaitForGeometry(logo_, {c.x, c.y, kLogoSize, kLogoSize}),
                  (Geometry{c.x, c.y, kLogoSize, kLogoSize}));
        process_->kill();
        process_->waitForFinished(5000);
    }
}

// The restore is two moves (x, then y), each corrected at once; the window
// manager's reports of those moves arrive later, and one of an earlier move
// must not make the correction act again on a position the logo has left.
// Repeated, since the reports race with the moves.
TEST_F(MainWindowTest, RestoredPositionIsTheSameAtEveryStart) {
    write_settings("[位置]\nx=-100\ny=100\n");
    const Geometry expected{0, 100, kLogoSize, kLogoSize};
    // Before the cure, 1 to 2 starts in 60 ended at (0, 516).
    for (int start_number = 1; start_number <= 60; ++start_number) {
        ASSERT_TRUE(start());
        Geometry at = WaitForGeometry(logo_, expected);
        // Late reports would move it within a moment.
        QThread::msleep(300);
        if (at == expected) at = logo();
        EXPECT_EQ(at, expected) << "start " << start_number;
        process_->kill();
        process_->waitForFinished(5000);
    }
}

TEST_F(MainWindowTest, DraggingMovesTheLogoAndExitWritesThePosition) {
    write_settings("; kept\n[其他]\nname=值\n\n[位置]\nx=400\ny=300\nz=keep\n");
    ASSERT_TRUE(start());
    ASSERT_EQ(WaitForGeometry(logo_, {400, 300, 48, 48}), (Geometry{400, 300, 48, 48}));

    MoveMouse({420, 320});
    Xdotool({"mousedown", "1"});
    for (int step = 1; step <= 10; ++step) MoveMouse({420 + step * 20, 320 + step * 10});
    Xdotool({"mouseup", "1"});
    EXPECT_EQ(WaitForGeometry(logo_, {600, 400, 48, 48}), (Geometry{600, 400, 48, 48}));

    // Dragged into the band, it stays just above the taskbar.
    MoveMouse({620, 420});
    Xdotool({"mousedown", "1"});
    for (int step = 1; step <= 10; ++step) MoveMouse({620, 420 + step * 70});
    Xdotool({"mouseup", "1"});
    const int above_taskbar = kScreenHeight - kTaskbarHeight - kLogoSize;
    EXPECT_EQ(WaitForGeometry(logo_, {600, above_taskbar, 48, 48}),
              (Geometry{600, above_taskbar, 48, 48}));

    // 退出 from the logo's menu: the position is written, the process ends with 0.
    const ReferenceMenu reference;
    const QPoint cursor = Centre(logo());
    const quint64 menu = open_menu(cursor, 3);
    ASSERT_NE(menu, 0u);
    const Geometry m = WindowGeometry(menu);
    Click(QPoint(m.x, m.y) + reference.row_centre(3), 1);
    int code = 0;
    ASSERT_TRUE(wait_for_exit(&code));
    EXPECT_EQ(code, 0);

    const QString saved = QString::fromUtf8(ReadFileBytes(settings_path()));
    EXPECT_TRUE(saved.contains(QStringLiteral("x=600\n"))) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("y=%1\n").arg(above_taskbar))) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("z=keep"))) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("[其他]\nname=值"))) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("; kept"))) << saved.toStdString();
}

TEST_F(MainWindowTest, ClosingTheLogoWritesThePositionToo) {
    ASSERT_TRUE(start());
    ASSERT_EQ(WaitForGeometry(logo_, {0, 0, 48, 48}), (Geometry{0, 0, 48, 48}));
    ASSERT_FALSE(QFile::exists(settings_path()));
    Xdotool({"windowactivate", "--sync", QString::number(logo_)});
    Xdotool({"key", "--clearmodifiers", "alt+F4"});
    expect_end_with_settings(QStringLiteral("[位置]\nx=0\ny=0\n"));
}

// The logo publishes its size as fixed (minimum and maximum 48 x 48), so a
// tiling window manager leaves it at its size.
TEST_F(MainWindowTest, LogoPublishesAFixedSize) {
    ASSERT_TRUE(start());
    QString hints;
    EXPECT_TRUE(PollUntil(
        [&] {
            hints = RunCommand("xprop", {"-id", QString::number(logo_), "WM_NORMAL_HINTS"});
            return hints.contains("minimum size: 48 by 48") &&
                   hints.contains("maximum size: 48 by 48");
        },
        5000))
        << hints.toStdString();
}

TEST_F(MainWindowTest, DoubleClickOpensAndClosesTheBrowserWindow) {
    write_settings("[位置]\nx=800\ny=200\n");
    ASSERT_TRUE(start());
    const QPoint on_logo = Centre(WaitForGeometry(logo_, {800, 200, 48, 48}));

    Click(on_logo, 1, 2);
    ASSERT_TRUE(PollUntil([&] { return browser_window_shown(); }, 10000)) << "no browser window";
    Click(on_logo, 1, 2);
    EXPECT_TRUE(PollUntil([&] { return !browser_window_shown(); }, 10000))
        << "browser window stayed";

    // Closed with its own close box: the next double-click opens it at once.
    Click(on_logo, 1, 2);
    ASSERT_TRUE(PollUntil([&] { return browser_window_shown(); }, 10000));
    const quint64 browser =
        ProgramFolder::FindWindows(kBrowserTitle, process_->processId()).front();
    Xdotool({"windowactivate", "--sync", QString::number(browser)});
    Xdotool({"key", "--clearmodifiers", "alt+F4"});
    ASSERT_TRUE(PollUntil([&] { return !browser_window_shown(); }, 10000));
    Click(on_logo, 1, 2);
    EXPECT_TRUE(PollUntil([&] { return browser_window_shown(); }, 10000));
    EXPECT_EQ(process_->state(), QProcess::Running);
}

TEST_F(MainWindowTest, TrayIconClicksAndBalloon) {
    ASSERT_TRUE(start());
    const quint64 icon = tray_icon();
    ASSERT_NE(icon, 0u) << "no tray icon in the panel";

    // The start-up balloon: a tooltip window of the program beside the logo
    // and the icon, its point at the icon.
    const quint64 balloon = WaitForBalloon(process_->processId(), {logo_, icon});
    ASSERT_NE(balloon, 0u) << "no start-up balloon";
    EXPECT_TRUE(PointsAt(WindowGeometry(balloon), WindowGeometry(icon)))
        << "balloon " << WindowGeometry(balloon) << ", icon " << WindowGeometry(icon);

    const QPoint on_icon = Centre(WindowGeometry(icon));
    Click(on_icon, 1);
    QThread::msleep(800);
    EXPECT_FALSE(browser_window_shown()) << "a single click must do nothing";

    Click(on_icon, 1, 2);
    ASSERT_TRUE(PollUntil([&] { return browser_window_shown(); }, 10000)) << "no browser window";
    Click(on_icon, 1, 2);
    EXPECT_TRUE(PollUntil([&] { return !browser_window_shown(); }, 10000))
        << "browser window stayed";
}

/// A desktop of the test's own: an X server with a window manager, and the
/// test's commands (xdotool, xprop) on it for as long as it lives.
struct PrivateDesktop {
    PrivateDesktop(const QString& home, const std::vector<std::string>& window_manager)
        : display_env("DISPLAY", server.display().c_str()),
          home_env("HOME", home.toLocal8Bit().constData()),
          x(server.display()) {
        QDir().mkpath(home);
        if (server.started() && x.ok()) wm_started = wm.Start(window_manager);
    }
    ~PrivateDesktop() {
        wm.Signal(SIGTERM);
        wm.Finish();
    }
    bool started() const { return server.started() && x.ok() && wm_started; }

    x11_test::PrivateXServer server;
    x11_test::ScopedEnv display_env;
    x11_test::ScopedEnv home_env;
    x11_test::Inspector x;
    x11_test::Child wm;
    bool wm_started = false;
};

// Fluxbox's tray docks a new icon a moment after the program has shown it;
// the start-up balloon waits for the icon's place rather than point at the
// screen's origin, where the icon was until then.
TEST_F(MainWindowTest, BalloonWaitsForTheTrayToDockTheIcon) {
    ASSERT_EQ(access("/usr/bin/fluxbox", X_OK), 0)
        << "fluxbox is not installed (scripts/install-deps.sh installs it)";
    PrivateDesktop desktop(folder_.root() + "/wm", {"/usr/bin/fluxbox"});
    ASSERT_TRUE(desktop.started());
    // Its tray is up once it owns the tray selection.
    const x11_test::Inspector& x = desktop.x;
    const auto tray_owner = [&] {
        xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
            x.connection(), xcb_get_selection_owner(x.connection(), x.Atom("_NET_SYSTEM_TRAY_S0")),
            nullptr);
        const xcb_window_t owner = reply ? reply->owner : 0;
        std::free(reply);
        return owner;
    };
    ASSERT_TRUE(PollUntil([&] { return tray_owner() != 0; }, 10000)) << "fluxbox has no tray";

    folder_.set_env("DISPLAY", QString::fromStdString(desktop.server.display()));
    ASSERT_TRUE(start());
    quint64 icon = 0;
    PollUntil(
        [&] {
            for (quint64 id : VisibleWindowsOf(process_->processId())) {
                const Geometry g = WindowGeometry(id);
                if (id != logo_ && g.width <= 32 && g.height <= 32 && (g.x > 0 || g.y > 0))
                    icon = id;
            }
            return icon != 0;
        },
        10000);
    ASSERT_NE(icon, 0u) << "no tray icon docked";
    const quint64 balloon = WaitForBalloon(process_->processId(), {logo_, icon});
    ASSERT_NE(balloon, 0u) << "no start-up balloon";
    EXPECT_TRUE(PointsAt(WindowGeometry(balloon), WindowGeometry(icon)))
        << "balloon " << WindowGeometry(balloon) << ", icon " << WindowGeometry(icon);
    process_->kill();
    process_->waitForFinished(10000);
}

// A tiling window manager floats the logo at its fixed 48 x 48 rather than
// give it a tile.
TEST_F(MainWindowTest, LogoKeepsItsSizeUnderATilingWindowManager) {
    ASSERT_EQ(access("/usr/bin/i3", X_OK), 0)
        << "i3 is not installed (scripts/install-deps.sh installs it)";
    const QString config = folder_.root() + "/i3-config";
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("font pango:monospace 8\n");
    file.close();
    PrivateDesktop desktop(folder_.root() + "/wm", {"/usr/bin/i3", "-c", config.toStdString()});
    ASSERT_TRUE(desktop.started());
    ASSERT_TRUE(PollUntil(
        [&] { return !desktop.x.Items(desktop.x.root(), "_NET_SUPPORTING_WM_CHECK").empty(); },
        10000));
    folder_.set_env("DISPLAY", QString::fromStdString(desktop.server.display()));
    ASSERT_TRUE(start());
    QThread::msleep(1000);
    const Geometry g = logo();
    EXPECT_EQ(QSize(g.width, g.height), QSize(48, 48)) << g;
    process_->kill();
    process_->waitForFinished(10000);
}

// The same four items from both places: at the cursor + 3 (top-left corner)
// from the logo, and right-aligned at the cursor - 5 from the tray icon (moved
// up by the system where the screen ends). 离线付款码 does nothing, a click
// elsewhere closes the menu without a command.
TEST_F(MainWindowTest, MenuFromLogoAndFromTrayIcon) {
    write_settings("[位置]\nx=700\ny=400\n");
    ASSERT_TRUE(start());
    const ReferenceMenu reference;
    const QPoint on_logo = Centre(WaitForGeometry(logo_, {700, 400, 48, 48}));

    quint64 menu = open_menu(on_logo, 3);
    ASSERT_NE(menu, 0u);
    Geometry m = WindowGeometry(menu);
    EXPECT_EQ(QPoint(m.x, m.y), on_logo + QPoint(3, 3));
    EXPECT_EQ(QSize(m.width, m.height), reference.size());
    EXPECT_TRUE(ReferenceMenu::Grab(QRect(m.x, m.y, m.width, m.height)) == reference.picture())
        << "the logo's menu does not show 重启自身, 离线付款码, 打开运维站, 退出";
    Click(QPoint(m.x, m.y) + reference.row_centre(1), 1);  // 离线付款码
    EXPECT_TRUE(PollUntil(
        [&] {
            return WindowGeometry(menu).width == 0 ||
                   !VisibleWindowsOf(process_->processId()).count(menu);
        },
        10000));

    const QPoint on_icon = Centre(WindowGeometry(tray_icon()));
    menu = open_menu(on_icon, 3);
    ASSERT_NE(menu, 0u);
    m = WindowGeometry(menu);
    EXPECT_EQ(m.x + m.width, on_icon.x() - 5);
    EXPECT_GE(m.y, 0);
    EXPECT_LE(m.y + m.height, kScreenHeight - kTaskbarHeight);
    EXPECT_TRUE(ReferenceMenu::Grab(QRect(m.x, m.y, m.width, m.height)) == reference.picture())
        << "the tray icon's menu does not show 重启自身, 离线付款码, 打开运维站, 退出";
    Click({300, 300}, 1);  // outside: closes it, no command
    EXPECT_TRUE(
        PollUntil([&] { return !VisibleWindowsOf(process_->processId()).count(menu); }, 10000));

    QThread::msleep(500);
    EXPECT_EQ(process_->state(), QProcess::Running);
    EXPECT_FALSE(browser_window_shown());
    EXPECT_EQ(logo(), (Geometry{700, 400, 48, 48}));
}

// The restart keeps the place the logo was dragged to: it is saved first.
TEST_F(MainWindowTest, RestartLeavesANewProcessRunningWhereTheLogoWasDragged) {
    write_settings("[位置]\nx=500\ny=500\n");
    ASSERT_TRUE(start());
    const qint64 old_pid = process_->processId();
    ASSERT_EQ(WaitForGeometry(logo_, {500, 500, 48, 48}), (Geometry{500, 500, 48, 48}));
    MoveMouse({520, 520});
    Xdotool({"mousedown", "1"});
    for (int step = 1; step <= 10; ++step) MoveMouse({520 + step * 20, 520 - step * 10});
    Xdotool({"mouseup", "1"});
    const Geometry dragged{700, 400, 48, 48};
    ASSERT_EQ(WaitForGeometry(logo_, dragged), dragged);
    const ReferenceMenu reference;
    const quint64 menu = open_menu(Centre(dragged), 3);
    ASSERT_NE(menu, 0u);
    const Geometry m = WindowGeometry(menu);
    Click(QPoint(m.x, m.y) + reference.row_centre(0), 1);  // 重启自身

    int code = -1;
    ASSERT_TRUE(wait_for_exit(&code));
    EXPECT_EQ(code, 0);
    // The fresh process: another pid, the program of this folder, its logo.
    qint64 new_pid = 0;
    EXPECT_TRUE(PollUntil(
        [&] {
            for (quint64 id : ProgramFolder::FindWindows(kMainTitle)) {
                const qint64 pid = Xdotool({"getwindowpid", QString::number(id)}).toLongLong();
                const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
                if (pid != old_pid && exe == folder_.program_path()) new_pid = pid;
            }
            return new_pid != 0;
        },
        15000))
        << "no new process shows the logo";
    const QString saved = QString::fromUtf8(ReadFileBytes(settings_path()));
    EXPECT_EQ(saved, QStringLiteral("[位置]\nx=700\ny=400\n"));
    for (quint64 id : ProgramFolder::FindWindows(kMainTitle, new_pid))
        EXPECT_EQ(WaitForGeometry(id, dragged), dragged);
}

/// A tray of the StatusNotifier kind, as Xfce's panel and sway's bar are: a
/// session bus of its own with a watcher that knows a host, and that records
/// the items that register.
class StatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ host_registered)
    Q_PROPERTY(int ProtocolVersion READ protocol_version)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    StatusNotifierWatcher() {
        bus_.start(QStringLiteral("dbus-daemon"),
                   {"--session", "--nofork", "--print-address=1", "--nopidfile"});
        if (!bus_.waitForReadyRead(10000)) return;
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        connection_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address_, QStringLiteral("r27-test-tray")));
        connection_->registerObject(
            QStringLiteral("/StatusNotifierWatcher"), this,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
        connection_->registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    ~StatusNotifierWatcher() override {
        if (connection_) QDBusConnection::disconnectFromBus(QStringLiteral("r27-test-tray"));
        bus_.kill();
        bus_.waitForFinished(5000);
    }

    QString address() const { return address_; }
    bool host_registered() const { return true; }
    int protocol_version() const { return 0; }
    QStringList items() const { return items_; }

    /// Calls a method of the first item that registered, as a tray does.
    bool call_item(const QString& method, const QVariantList& arguments) {
        if (items_.isEmpty()) return false;
        QDBusInterface item(items_.first(), QStringLiteral("/StatusNotifierItem"),
                            QStringLiteral("org.kde.StatusNotifierItem"), *connection_);
        const QDBusMessage answer = item.callWithArgumentList(QDBus::Block, method, arguments);
        return answer.type() == QDBusMessage::ReplyMessage;
    }
    /// The object path of the first item's own menu.
    QString item_menu() {
        QDBusInterface item(items_.first(), QStringLiteral("/StatusNotifierItem"),
                            QStringLiteral("org.kde.StatusNotifierItem"), *connection_);
        return item.property("Menu").value<QDBusObjectPath>().path();
    }

public slots:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
        // Given a path, the item is the sender's.
        items_.append(service.startsWith('/') ? message.service() : service);
    }
    void RegisterStatusNotifierHost(const QString&) {}

private:
    QProcess bus_;
    QString address_;
    std::unique_ptr<QDBusConnection> connection_;
    QStringList items_;
};

// On a StatusNotifier tray the item's activation opens and closes the
// browser window, its context-menu request shows the program's menu, and the
// item carries the menu for trays that show it themselves.
TEST_F(MainWindowTest, StatusNotifierTrayActivatesAndShowsTheMenu) {
    StatusNotifierWatcher tray;
    ASSERT_FALSE(tray.address().isEmpty()) << "no session bus";
    folder_.set_env("DBUS_SESSION_BUS_ADDRESS", tray.address());
    write_settings("[位置]\nx=700\ny=400\n");
    ASSERT_TRUE(start());
    ASSERT_TRUE(PumpEventsUntil([&] { return !tray.items().isEmpty(); }, 10000))
        << "the icon did not register with the tray";
    // The item shows the program's icon from its registration on, also
    // while it asks for attention for the start-up balloon (an information
    // icon by theme name had trays show a placeholder for 10 s).
    const QString props = RunCommand(
        "gdbus", {"call", "--address", tray.address(), "--dest", tray.items().first(),
                  "--object-path", "/StatusNotifierItem", "--method",
                  "org.freedesktop.DBus.Properties.GetAll", "org.kde.StatusNotifierItem"});
    const auto property = [&](const QString& name) {
        const QRegularExpression value(QStringLiteral("'%1': <(.*?)>, '").arg(name));
        return value.match(props).captured(1);
    };
    EXPECT_TRUE(property("IconPixmap").contains(QStringLiteral("(32, 32, [")))
        << props.left(500).toStdString();
    if (property("Status") == QStringLiteral("'NeedsAttention'")) {
        EXPECT_EQ(property("AttentionIconName").toStdString(), "''");
        EXPECT_TRUE(property("AttentionIconPixmap") == property("IconPixmap"));
    }
    // The balloon is a desktop notification there; this bus has no
    // notification service, which the log says.
    EXPECT_TRUE(PollUntil(
        [&] {
            return QString::fromUtf8(ReadFileBytes(folder_.log_file()))
                .contains(QStringLiteral("no notification service"));
        },
        5000));

    ASSERT_TRUE(tray.call_item(QStringLiteral("Activate"), {100, 100}));
    EXPECT_TRUE(PollUntil([&] { return browser_window_shown(); }, 10000)) << "no browser window";
    ASSERT_TRUE(tray.call_item(QStringLiteral("Activate"), {100, 100}));
    EXPECT_TRUE(PollUntil([&] { return !browser_window_shown(); }, 10000))
        << "browser window stayed";

    const ReferenceMenu reference;
    MoveMouse({1500, 1000});
    bool asked = false;
    const quint64 menu = menu_opened_by([&] {
        asked = tray.call_item(QStringLiteral("ContextMenu"), {1500, 1000});
    });
    ASSERT_TRUE(asked);
    ASSERT_NE(menu, 0u) << "no menu";
    const Geometry m = WindowGeometry(menu);
    EXPECT_TRUE(ReferenceMenu::Grab(QRect(m.x, m.y, m.width, m.height)) == reference.picture())
        << "the menu does not show 重启自身, 离线付款码, 打开运维站, 退出";
    Click({300, 300}, 1);  // closes it

    // The item's own menu, as Xfce's panel reads and uses it: 退出 chosen
    // there ends the program as from the logo's menu.
    const QString path = tray.item_menu();
    ASSERT_FALSE(path.isEmpty() || path == QStringLiteral("/NO_DBUSMENU")) << path.toStdString();
    const QStringList on_item = {
        "call",          "--address", tray.address(), "--dest", tray.items().first(),
        "--object-path", path,        "--method"};
    const QString layout = RunCommand(
        "gdbus", on_item + QStringList{"com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]"});
    for (const QString& caption : kMenuCaptions)
        EXPECT_TRUE(layout.contains(caption)) << layout.toStdString();
    const QRegularExpression exit_item(QStringLiteral("\\((\\d+), \\{[^}]*'label': <'退出'>"));
    const QString exit_id = exit_item.match(layout).captured(1);
    ASSERT_FALSE(exit_id.isEmpty()) << layout.toStdString();
    RunCommand("gdbus", on_item + QStringList{"com.canonical.dbusmenu.Event", exit_id, "clicked",
                                              "<0>", "0"});
    expect_end_with_settings(QStringLiteral("[位置]\nx=700\ny=400\n"));
}

// A Wayland session (qt6-wayland installed, no platform asked for): the
// program runs on X11 through Xwayland, so the logo is an X window where
// its saved place says. The compositor here takes connections and never
// answers: a program that chose Wayland would wait for it for ever.
TEST_F(MainWindowTest, RunsOnX11UnderAWaylandSession) {
    ASSERT_TRUE(QFile::exists(
        QStringLiteral("/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so")))
        << "qt6-wayland is not installed";
    const QString socket = folder_.runtime_dir() + QStringLiteral("/wayland-r27");
    const int compositor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.toUtf8().constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(compositor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(compositor, 8), 0);
    write_settings("[位置]\nx=640\ny=320\n");
    folder_.unset_env("QT_QPA_PLATFORM");
    folder_.set_env("WAYLAND_DISPLAY", socket);
    folder_.set_env("XDG_SESSION_TYPE", "wayland");
    ASSERT_TRUE(start());
    EXPECT_EQ(WaitForGeometry(logo_, {640, 320, kLogoSize, kLogoSize}),
              (Geometry{640, 320, kLogoSize, kLogoSize}));
    ::close(compositor);
}

// No X display to run on (none named, or one that does not answer): one line
// on stderr naming it, exit code 1, and nothing written.
TEST_F(MainWindowTest, WithoutAnXDisplayItSaysSoAndEnds) {
    const struct {
        const char* name;
        const char* display;  // nullptr: unset
        const char* named;
        bool wayland_session;
    } cases[] = {
        {"DISPLAY unset", nullptr, "DISPLAY=unset", false},
        {"a display nobody serves", ":4095", "DISPLAY=:4095", false},
        {"a Wayland session without Xwayland", nullptr, "DISPLAY=unset", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.display) {
            folder_.set_env("DISPLAY", c.display);
        } else {
            folder_.unset_env("DISPLAY");
        }
        if (c.wayland_session) {
            folder_.unset_env("QT_QPA_PLATFORM");
            folder_.set_env("WAYLAND_DISPLAY", "r27-no-such-wayland");
            folder_.set_env("XDG_SESSION_TYPE", "wayland");
        }
        QProcess p;
        p.setProcessEnvironment(folder_.environment());
        p.start(folder_.program_path(), {});
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
        EXPECT_TRUE(err.contains(QLatin1String(c.named))) << err.toStdString();
        EXPECT_EQ(QDir(folder_.program_dir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                  QStringList{QStringLiteral("r27-desktop")});
        EXPECT_FALSE(QFile::exists(folder_.log_file()));
        EXPECT_FALSE(QFile::exists(folder_.desktop_dir()));
    }
}

// 打开运维站: the address goes to xdg-open; when that fails or is missing, to
// the desktop's handler for HTML files.
TEST_F(MainWindowTest, MaintenanceStationOpensInTheDefaultBrowser) {
    const QString address = "http://127.0.0.1:9/station";
    // The HTML handler of the temporary home, as a desktop would register it.
    const QString apps = folder_.home() + "/.local/share/applications";
    QDir().mkpath(apps);
    const QString handler_record = record_command("html-browser", 0);
    {
        QFile entry(apps + "/r27-test-browser.desktop");
        entry.open(QIODevice::WriteOnly);
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Test browser\n"
                                   "Exec=%1 --from-entry %u\nMimeType=text/html;\n")
                        .arg(bin_ + "/html-browser")
                        .toUtf8());
        QDir().mkpath(folder_.config_home());
        QFile list(folder_.config_home() + "/mimeapps.list");
        list.open(QIODevice::WriteOnly);
        list.write("[Default Applications]\ntext/html=r27-test-browser.desktop\n");
    }

    const struct {
        const char* name;
        int opener_exit;  // -1: no xdg-open at all
        bool handler_used;
    } cases[] = {
        {"xdg-open succeeds", 0, false},
        {"xdg-open fails", 3, true},
        {"no xdg-open", -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(bin_ + "/xdg-open");
        QFile::remove(handler_record);
        const QString opener_record = c.opener_exit >= 0 ? record_command("xdg-open", c.opener_exit)
                                                         : folder_.root() + "/none";
        QFile::remove(opener_record);
        write_settings("[位置]\nx=500\ny=500\n");
        ASSERT_TRUE(start());
        const ReferenceMenu reference;
        const quint64 menu = open_menu(Centre(WaitForGeometry(logo_, {500, 500, 48, 48})), 3);
        ASSERT_NE(menu, 0u);
        const Geometry m = WindowGeometry(menu);
        Click(QPoint(m.x, m.y) + reference.row_centre(2), 1);  // 打开运维站

        const QString expected_handler = c.handler_used ? "--from-entry " + address + "\n" : "";
        EXPECT_TRUE(PollUntil(
            [&] {
                return QString::fromUtf8(ReadFileBytes(handler_record)) == expected_handler &&
                       (c.opener_exit < 0 ||
                        QString::fromUtf8(ReadFileBytes(opener_record)) == address + "\n");
            },
            10000))
            << "xdg-open got: " << ReadFileBytes(opener_record).toStdString()
            << " handler got: " << ReadFileBytes(handler_record).toStdString();
        // Nothing more arrives later, and the program goes on.
        QThread::msleep(500);
        EXPECT_EQ(QString::fromUtf8(ReadFileBytes(handler_record)), expected_handler);
        EXPECT_EQ(process_->state(), QProcess::Running);
        process_->kill();
        process_->waitForFinished(5000);
    }
}

}  // namespace

#include "main_window_test.moc"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (at build time) needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    // The test's own Qt application photographs the screen and builds the
    // reference menu on the same test desktop as the program.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
