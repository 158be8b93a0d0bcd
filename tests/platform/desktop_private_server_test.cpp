// The desktop operations against X servers the tests start themselves: no
// window manager, a fake one with a stale client list, no RandR, no server
// at all, and a server that is killed while the window list is read.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/desktop.h"
#include "util/geometry.h"
#include "x11_test_support.h"

using namespace x11_test;
using namespace std::chrono_literals;

namespace {

std::vector<int> Edges(const platform::Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

std::vector<xcb_window_t> Ids(const QList<platform::TopLevelWindow>& list) {
    std::vector<xcb_window_t> ids;
    for (const auto& t : list) ids.push_back(static_cast<xcb_window_t>(t.window));
    return ids;
}

void ExpectNothingWorks(xcb_window_t some_window) {
    EXPECT_TRUE(platform::ListTopLevelWindows().isEmpty());
    EXPECT_TRUE(platform::ListTopLevelWindowTitles().isEmpty());
    EXPECT_TRUE(EnumerateWindows().isEmpty());
    EXPECT_TRUE(platform::ListMonitors().isEmpty());
    QList<Screen_Rect> monitors;
    EnumerateMonitors(monitors);
    EXPECT_TRUE(monitors.isEmpty());
    EXPECT_EQ(platform::PrimaryScreenSize(), QSize());
    EXPECT_FALSE(platform::OpenGlRendersInHardware());
    EXPECT_EQ(Edges(platform::TaskbarRect()), (std::vector<int>{0, 0, 0, 0}));
    platform::Rect r{1, 1, 1, 1};
    EXPECT_FALSE(platform::GetWindowRect(some_window, &r));
    EXPECT_EQ(Edges(r), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(Window_Postion(some_window), Window_Postion{});
    EXPECT_FALSE(platform::ShowWindowNormal(some_window));
    EXPECT_FALSE(platform::RaiseTopmost(some_window));
    EXPECT_FALSE(platform::MoveWindow(some_window, 0, 0, 10, 10));
    MoveWindowKeepSize(some_window, -1, -1);
}

TEST(NoXServer, EverythingIsEmpty) {
    for (const char* display : {static_cast<const char*>(nullptr), ":4999", "nonsense"}) {
        SCOPED_TRACE(display ? display : "DISPLAY unset");
        ScopedEnv env("DISPLAY", display);
        ExpectNothingWorks(0x200001);
    }
}

TEST(WithoutWindowManager, ListsTheRootsChildrenAndActsDirectly) {
    PrivateXServer server;
    ASSERT_TRUE(server.started());
    ScopedEnv env("DISPLAY", server.display().c_str());
    Inspector x;
    ASSERT_TRUE(x.ok());
    const xcb_window_t shown = x.CreateWindow(10, 20, 200, 100, true, "有标题的窗口");
    const xcb_window_t hidden = x.CreateWindow(0, 0, 50, 50, false, "");

    const QList<platform::TopLevelWindow> list = platform::ListTopLevelWindows();
    ASSERT_EQ(Ids(list), (std::vector<xcb_window_t>{shown, hidden}));
    EXPECT_EQ(list[0].title, QStringLiteral("有标题的窗口"));
    EXPECT_TRUE(list[0].visible);
    EXPECT_FALSE(list[1].visible);
    // Neither sets _NET_WM_PID; the server knows they are this process's.
    EXPECT_EQ(list[0].pid, static_cast<quint32>(getpid()));
    EXPECT_EQ(list[1].pid, static_cast<quint32>(getpid()));

    EXPECT_TRUE(platform::ShowWindowNormal(hidden));
    EXPECT_TRUE(x.Viewable(hidden));
    EXPECT_TRUE(platform::RaiseTopmost(shown));
    EXPECT_EQ(x.Stacking().size(), 0u);  // no window manager, no client list
    EXPECT_EQ(Ids(platform::ListTopLevelWindows()), (std::vector<xcb_window_t>{hidden, shown}));

    // No frame: the outer rectangle is the window's own.
    ASSERT_TRUE(platform::MoveWindow(shown, 30, 40, 300, 200));
    platform::Rect r;
    ASSERT_TRUE(platform::GetWindowRect(shown, &r));
    EXPECT_EQ(Edges(r), (std::vector<int>{30, 40, 330, 240}));

    EXPECT_EQ(platform::PrimaryScreenSize(), QSize(800, 600));
    EXPECT_EQ(Edges(platform::TaskbarRect()), (std::vector<int>{0, 0, 0, 0}));
    ASSERT_EQ(platform::ListMonitors().size(), 1);
    EXPECT_EQ(Edges(platform::ListMonitors()[0]), (std::vector<int>{0, 0, 800, 600}));
    // Xvfb offers no direct rendering: its clients' OpenGL runs on the CPU.
    EXPECT_FALSE(platform::OpenGlRendersInHardware());
}

// The test plays a window manager that names, in its client list, a window
// destroyed before the list is read (a window that vanished in between).
TEST(WithStaleClientList, LeavesOutWindowsThatAreGone) {
    PrivateXServer server;
    ASSERT_TRUE(server.started());
    ScopedEnv env("DISPLAY", server.display().c_str());
    Inspector x;
    ASSERT_TRUE(x.ok());
    const xcb_window_t check = x.CreateWindow(0, 0, 1, 1, false, "");
    x.SetWindows(check, "_NET_SUPPORTING_WM_CHECK", {check});
    x.SetWindows(x.root(), "_NET_SUPPORTING_WM_CHECK", {check});
    const xcb_window_t first = x.CreateWindow(0, 0, 100, 100, true, "第一");
    const xcb_window_t gone = x.CreateWindow(0, 0, 100, 100, true, "已关闭");
    const xcb_window_t last = x.CreateWindow(0, 0, 100, 100, true, "最后");
    const xcb_window_t unlisted = x.CreateWindow(0, 0, 100, 100, true, "不在列表");
    x.SetWindows(x.root(), "_NET_CLIENT_LIST_STACKING", {first, gone, last});
    x.Destroy(gone);

    // The titles list follows the windows between calls: the second call
    // of it sees that the check window has gone.
    using Lister = QList<platform::TopLevelWindow> (*)();
    const Lister full = platform::ListTopLevelWindows;
    const Lister titles = platform::ListTopLevelWindowTitles;
    for (const auto& list_windows : {full, titles}) {
        const QList<platform::TopLevelWindow> list = list_windows();
        ASSERT_EQ(Ids(list), (std::vector<xcb_window_t>{first, last}));
        EXPECT_EQ(list[0].title, QStringLiteral("第一"));
        EXPECT_EQ(list[1].title, QStringLiteral("最后"));
    }

    // A window manager that has ended leaves its properties behind; the
    // list then comes from the root's children again.
    x.Destroy(check);
    for (const auto& list_windows : {full, titles, titles}) {
        EXPECT_EQ(Ids(list_windows()), (std::vector<xcb_window_t>{first, last, unlisted}));
    }
}

TEST(WithoutRandr, TheScreenIsTheOneMonitor) {
    PrivateXServer server({"-extension", "RANDR"});
    ASSERT_TRUE(server.started());
    ScopedEnv env("DISPLAY", server.display().c_str());
    const QList<platform::Rect> monitors = platform::ListMonitors();
    ASSERT_EQ(monitors.size(), 1);
    EXPECT_EQ(Edges(monitors[0]), (std::vector<int>{0, 0, 800, 600}));
}

// The server is stopped while another thread lists windows over and over
// (so that a listing is waiting for replies), then killed. Every listing
// gives all windows or none, nothing crashes (no SIGPIPE either), later
// calls are empty, and a new server on DISPLAY is used at once.
TEST(ServerGoesAway, WhileTheListIsReadGivesEmptyResults) {
    constexpr int kWindows = 300;
    auto server = std::make_unique<PrivateXServer>();
    ASSERT_TRUE(server->started());
    auto env = std::make_unique<ScopedEnv>("DISPLAY", server->display().c_str());
    xcb_window_t some_window = 0;
    {
        Inspector x;
        ASSERT_TRUE(x.ok());
        for (int i = 0; i < kWindows; ++i) {
            some_window = x.CreateWindow(i, i, 20, 20, i % 2 == 0, "窗口 " + std::to_string(i));
        }
        // The windows belong to this connection; keep it until the end.
        ASSERT_EQ(platform::ListTopLevelWindows().size(), kWindows);

        std::atomic<bool> stop{false};
        std::atomic<int> full{0}, empty{0}, partial{0};
        // The titles list keeps a connection of its own: both are read.
        std::thread reader([&] {
            for (int i = 0; !stop; ++i) {
                const auto n =
                    (i % 2 ? platform::ListTopLevelWindows() : platform::ListTopLevelWindowTitles())
                        .size();
                (n == kWindows ? full : n == 0 ? empty : partial)++;
            }
        });
        std::this_thread::sleep_for(50ms);
        server->Signal(SIGSTOP);
        std::this_thread::sleep_for(50ms);
        server->Kill();
        std::this_thread::sleep_for(50ms);
        stop = true;
        reader.join();
        EXPECT_GT(full.load(), 0);
        EXPECT_GT(empty.load(), 0);
        EXPECT_EQ(partial.load(), 0);

        ExpectNothingWorks(some_window);
    }

    env.reset();
    server = std::make_unique<PrivateXServer>();
    ASSERT_TRUE(server->started());
    env = std::make_unique<ScopedEnv>("DISPLAY", server->display().c_str());
    EXPECT_EQ(platform::PrimaryScreenSize(), QSize(800, 600));
    Inspector y;
    const xcb_window_t w = y.CreateWindow(0, 0, 20, 20, true, "新的服务器");
    EXPECT_EQ(Ids(platform::ListTopLevelWindowTitles()), std::vector<xcb_window_t>{w});
}

}  // namespace
