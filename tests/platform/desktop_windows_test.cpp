// Top-level windows on the shared test desktop (openbox, tint2), made by the
// window helper so that each one has exactly the properties a case needs.

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

#include "platform/desktop.h"
#include "util/geometry.h"
#include "wait.h"
#include "x11_test_support.h"

using namespace x11_test;
using test_support::PollUntil;

// Readable failure messages; found by argument-dependent lookup.
void PrintTo(const Window_Postion& p, std::ostream* os) {
    *os << "(" << p.left << ", " << p.top << ", " << p.right << ", " << p.bottom << "; " << p.width
        << " x " << p.height << ")";
}

namespace {

// WM_STATE values from ICCCM: 1 is a window in its normal state, 3 a minimised one. kIconic is
// also the state asked for in a WM_CHANGE_STATE message below.
constexpr std::uint32_t kNormal = 1;
constexpr std::uint32_t kIconic = 3;

// Gives a copy of the entry, so the result outlives the list; callers pass the temporary list
// straight from a platform call. nullopt means w is not listed.
std::optional<platform::TopLevelWindow> Find(const QList<platform::TopLevelWindow>& list,
                                             xcb_window_t w) {
    for (const auto& t : list) {
        if (t.window == w) return t;
    }
    return std::nullopt;
}

bool Contains(const std::vector<xcb_window_t>& list, xcb_window_t w) {
    return std::find(list.begin(), list.end(), w) != list.end();
}

// toStdString gives UTF-8, the form in which titles go to the helper's options and into the
// summaries.
std::string Utf8(const QString& s) { return s.toStdString(); }

// What the titles list tells of each window: id, title, visibility, in order.
using Summary = std::vector<std::tuple<xcb_window_t, std::string, bool>>;

// Class name and pid are left out on purpose: the titles list reports pid 0, so a summary with
// owners would never match one of the full list. Order is kept, so comparing two summaries also
// compares the stacking.
Summary Summarise(const QList<platform::TopLevelWindow>& list) {
    Summary summary;
    for (const auto& t : list)
        summary.emplace_back(static_cast<xcb_window_t>(t.window), Utf8(t.title), t.visible);
    return summary;
}

// The entry of w in a summary; nullopt when w is not listed.
std::optional<std::tuple<std::string, bool>> EntryOf(const Summary& summary, xcb_window_t w) {
    // A w of 0, used before a case has made its window, matches no listed window and so gives
    // nullopt.
    for (const auto& [window, title, visible] : summary) {
        if (window == w) return std::make_tuple(title, visible);
    }
    return std::nullopt;
}

void SetText(const Inspector& x, xcb_window_t w, const char* property, const std::string& text) {
    // WM_NAME is one of the atoms predefined by the X protocol and has a constant; other names are
    // looked up through the inspector.
    const xcb_atom_t atom =
        std::string(property) == "WM_NAME" ? xcb_atom_t{XCB_ATOM_WM_NAME} : x.Atom(property);
    // Format 8 makes the length a count of bytes, not characters. The type is UTF8_STRING even for
    // WM_NAME, so a reader must go by the property's type and not assume Latin-1 from its name.
    xcb_change_property(x.connection(), XCB_PROP_MODE_REPLACE, w, atom, x.Atom("UTF8_STRING"), 8,
                        static_cast<std::uint32_t>(text.size()), text.data());
    // xcb only queues a request, and a queued change is not yet visible on other connections. The
    // tests list windows right after this returns.
    x.Sync();
}

// What waits to be read on this process's Unix sockets: its connections to
// the X server.
long UnreadSocketBytes() {
    long total = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // Entry names here are descriptor numbers. The iteration's own descriptor for the
        // directory shows up too, but it is no socket and the next check drops it.
        const int fd = std::atoi(entry.path().filename().c_str());
        int domain = 0;
        socklen_t size = sizeof domain;
        int unread = 0;
        // The order matters: getsockopt fails on anything that is not a socket, and the domain
        // check leaves out network sockets, so FIONREAD is asked of Unix sockets alone. Without
        // these checks, unread bytes in a pipe, for instance, would be counted as well.
        if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0 && domain == AF_UNIX &&
            ioctl(fd, FIONREAD, &unread) == 0) {
            total += unread;
        }
    }
    return total;
}

// Builds an expected value with width and height derived from the edges, so the two cannot
// disagree: Position(100, 150, 600, 550) has width 500 and height 400.
Window_Postion Position(int left, int top, int right, int bottom) {
    Window_Postion p;
    p.left = left;
    p.top = top;
    p.right = right;
    p.bottom = bottom;
    p.width = right - left;
    p.height = bottom - top;
    return p;
}

// Holds the inspector through which the tests look at the server and change it, apart from the
// platform functions under test. googletest makes a new fixture for each test, and helper windows
// that are locals of a test body are gone before x is.
class DesktopWindows : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with an
    // inspector that is not ok.
    void SetUp() override { ASSERT_TRUE(x.ok()) << "run under scripts/with-test-desktop.sh"; }

    // A helper window, once the window manager has taken it on (and, for a
    // minimised start, has minimised it).
    std::unique_ptr<HelperWindow> Make(const std::vector<std::string>& options) {
        auto h = std::make_unique<HelperWindow>(options);
        // The options double as the description of what to wait for, so a new option that changes
        // how a window starts may need a matching condition here.
        const bool unmapped =
            std::find(options.begin(), options.end(), "--unmapped") != options.end();
        const bool iconic = std::find(options.begin(), options.end(), "--iconic") != options.end();
        const xcb_window_t w = h->window();
        // A window that was never mapped is not yet managed, so it would get neither a state nor
        // frame extents, and waiting for them would run into the time limit.
        if (!unmapped) {
            // Being in the stacking list is not enough: the state and the four frame extents may
            // be set at another moment, and tests read both right after Make. This is EXPECT and
            // not ASSERT because a function that returns a value cannot use ASSERT; on a timeout
            // the window is still returned.
            EXPECT_TRUE(PollUntil(
                [&] {
                    return Contains(x.Stacking(), w) &&
                           x.WmState(w) == (iconic ? kIconic : kNormal) &&
                           x.Items(w, "_NET_FRAME_EXTENTS").size() == 4;
                },
                5000))
                << "the window manager did not take window " << w;
        }
        return h;
    }

    Inspector x;
};

TEST_F(DesktopWindows, ListsTitleClassPidAndVisibilityOfEachWindow) {
    const QString long_title = QString(300, QChar(0x7968));  // 票
    const QString cut_pair = QString(254, 'a') + QString::fromUtf8("\xF0\x9F\x98\x80") + "b";
    const struct {
        const char* name;
        std::vector<std::string> options;
        QString title;
        QString class_name;
        bool visible;
    } cases[] = {
        {"Chinese title and class",
         {"--title", "收银台 JPOS-Halvane便利店(测试)-02机", "--class", "jpos", "JPOS"},
         QStringLiteral("收银台 JPOS-Halvane便利店(测试)-02机"),
         "JPOS",
         true},
        {"untitled", {}, "", "", true},
        {"without _NET_WM_PID", {"--title", "无进程号", "--no-pid"}, "无进程号", "", true},
        {"only a Latin-1 WM_NAME", {"--legacy-title", "Café"}, QStringLiteral("Café"), "", true},
        {"UTF-8 under STRING", {"--string-title", "收银台"}, "收银台", "", true},
        // Xlib switches sets from one character to the next (GB 2312, JIS X
        // 0208 and KS C 5601 in both halves, Latin-1, Greek, Cyrillic).
        {"COMPOUND_TEXT of an older toolkit",
         {"--compound-title", "收银台 JPOS-Café ü Ωж 한국 ｶﾅ"},
         QStringLiteral("收银台 JPOS-Café ü Ωж 한국 ｶﾅ"),
         "",
         true},
        {"Latin-1 in COMPOUND_TEXT", {"--compound-title", "Caisse café"}, "Caisse café", "", true},
        // Longer than what is read of a name: the cut falls inside a character.
        {"long UTF-8 under STRING",
         {"--string-title", Utf8(QString(2000, QChar(0x7968)))},
         long_title.left(255),
         "",
         true},
        {"_NET_WM_NAME before WM_NAME",
         {"--title", "新标题", "--legacy-title", "old"},
         "新标题",
         "",
         true},
        {"minimised", {"--title", "最小化", "--iconic"}, "最小化", "", true},
        {"title over 255 units", {"--title", Utf8(long_title)}, long_title.left(255), "", true},
        {"pair cut at 255", {"--title", Utf8(cut_pair)}, QString(254, 'a'), "", true},
        {"class over 259 units",
         {"--class", "i", std::string(300, 'C')},
         "",
         QString(259, 'C'),
         true},
    };
    std::vector<std::unique_ptr<HelperWindow>> windows;
    for (const auto& c : cases) windows.push_back(Make(c.options));

    const QList<platform::TopLevelWindow> list = platform::ListTopLevelWindows();
    for (size_t i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto found = Find(list, windows[i]->window());
        ASSERT_TRUE(found);
        EXPECT_EQ(found->title, cases[i].title);
        EXPECT_EQ(found->class_name, cases[i].class_name);
        // Without _NET_WM_PID only the X server itself can tell the pid.
        EXPECT_EQ(found->pid, static_cast<quint32>(windows[i]->pid()));
        EXPECT_EQ(found->thread_id, 0u);
        EXPECT_EQ(found->visible, cases[i].visible);
    }
}

TEST_F(DesktopWindows, KeepsTheServersStackingOrderWithWithdrawnWindowsBelow) {
    // The order of creation sets the expected stacking: Make returns once the window is managed,
    // so upper is mapped after lower and lies above it.
    auto lower = Make({"--title", "下层"});
    auto upper = Make({"--title", "上层"});
    auto hidden = Make({"--title", "隐藏", "--unmapped"});
    auto untitled_hidden = Make({"--unmapped"});

    // The titles-only list is the same list, without the owners.
    for (const bool owners : {true, false}) {
        SCOPED_TRACE(owners ? "ListTopLevelWindows" : "ListTopLevelWindowTitles");
        std::vector<xcb_window_t> listed;
        std::vector<bool> visible;
        QStringList titles;
        for (const auto& t :
             owners ? platform::ListTopLevelWindows() : platform::ListTopLevelWindowTitles()) {
            // The desktop is shared, so other windows may be listed in between; the checks look
            // only at the relative order of these four.
            if (t.window == lower->window() || t.window == upper->window() ||
                t.window == hidden->window() || t.window == untitled_hidden->window()) {
                listed.push_back(static_cast<xcb_window_t>(t.window));
                visible.push_back(t.visible);
                titles.append(t.title);
                const HelperWindow* helper = t.window == lower->window()    ? lower.get()
                                             : t.window == upper->window()  ? upper.get()
                                             : t.window == hidden->window() ? hidden.get()
                                                                            : untitled_hidden.get();
                EXPECT_EQ(t.pid, owners ? static_cast<quint32>(helper->pid()) : 0u);
            }
        }
        // Bottom to top: the withdrawn window below every shown one (a hidden
        // window without a title is not told apart from the window manager's
        // own unmapped windows, and is left out), then the window mapped
        // later above.
        EXPECT_EQ(listed,
                  (std::vector<xcb_window_t>{hidden->window(), lower->window(), upper->window()}));
        // Three entries for four windows: untitled_hidden passes the filter above if it is listed,
        // so its absence is checked here as well.
        EXPECT_EQ(visible, (std::vector<bool>{false, true, true}));
        EXPECT_EQ(titles, (QStringList{"隐藏", "下层", "上层"}));
    }

    // The shared list of EnumerateWindows is refilled, not appended to.
    EnumerateWindows();
    const QList<Window_Info> infos = EnumerateWindows();
    // Counting the matches catches a list that was appended to: after the two calls upper would
    // then be found twice, and seen would be 2.
    qsizetype seen = 0;
    for (const Window_Info& info : infos) {
        if (info.window != upper->window()) continue;
        ++seen;
        EXPECT_EQ(info, (Window_Info{upper->window(), static_cast<quint32>(upper->pid()), 0,
                                     QStringLiteral("上层"), QString()}));
    }
    EXPECT_EQ(seen, 1);
}

// The titles list keeps what it read of each window and follows the window's
// changes, yet every call must see the desktop as it is then.
TEST_F(DesktopWindows, TitlesListSeesEachChangeAtTheNextCall) {
    using Entry = std::optional<std::tuple<std::string, bool>>;
    const auto shown = [](const char* title) { return Entry(std::make_tuple(title, true)); };
    const auto hidden = [](const char* title) { return Entry(std::make_tuple(title, false)); };
    xcb_connection_t* c = x.connection();
    struct Case {
        const char* name;
        std::vector<std::string> options;  // of the helper window; none: no window yet
        Entry before, after;
        std::function<xcb_window_t(xcb_window_t)> change;  // gives the window to look at
    };
    std::unique_ptr<HelperWindow> added;
    const Case cases[] = {
        {"_NET_WM_NAME set",
         {"--title", "旧标题"},
         shown("旧标题"),
         shown("新标题"),
         [&](xcb_window_t w) {
             SetText(x, w, "_NET_WM_NAME", "新标题");
             return w;
         }},
        {"WM_NAME set, no _NET_WM_NAME",
         {"--legacy-title", "old"},
         shown("old"),
         shown("新名字"),
         [&](xcb_window_t w) {
             SetText(x, w, "WM_NAME", "新名字");
             return w;
         }},
        {"withdrawn",
         {"--title", "将隐藏"},
         shown("将隐藏"),
         hidden("将隐藏"),
         [&](xcb_window_t w) {
             xcb_unmap_window(c, w);
             x.Sync();
             return w;
         }},
        {"shown again",
         {"--title", "将显示", "--unmapped"},
         hidden("将显示"),
         shown("将显示"),
         [&](xcb_window_t w) {
             xcb_map_window(c, w);
             x.Sync();
             return w;
         }},
        {"minimised",
         {"--title", "将最小化"},
         shown("将最小化"),
         shown("将最小化"),
         [&](xcb_window_t w) {
             xcb_client_message_event_t e{};  // ICCCM WM_CHANGE_STATE
             e.response_type = XCB_CLIENT_MESSAGE;
             e.format = 32;
             e.window = w;
             e.type = x.Atom("WM_CHANGE_STATE");
             e.data.data32[0] = kIconic;
             xcb_send_event(
                 c, 0, x.root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&e));
             x.Sync();
             EXPECT_TRUE(PollUntil([&] { return x.WmState(w) == kIconic; }, 5000));
             return w;
         }},
        // Hidden windows count only with a title, and only while unmapped.
        {"hidden window given a title",
         {"--unmapped"},
         std::nullopt,
         hidden("有了标题"),
         [&](xcb_window_t w) {
             SetText(x, w, "_NET_WM_NAME", "有了标题");
             return w;
         }},
        {"hidden window mapped past the window manager",
         {"--title", "绕过", "--unmapped"},
         hidden("绕过"),
         std::nullopt,
         [&](xcb_window_t w) {
             const std::uint32_t on = 1;
             xcb_change_window_attributes(c, w, XCB_CW_OVERRIDE_REDIRECT, &on);
             xcb_map_window(c, w);
             x.Sync();
             return w;
         }},
        {"destroyed", {"--title", "将关闭"}, shown("将关闭"), std::nullopt, nullptr},
        {"new window",
         {},
         std::nullopt,
         shown("新窗口"),
         [&](xcb_window_t) {
             added = Make({"--title", "新窗口"});
             return added->window();
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<HelperWindow> h;
        xcb_window_t w = 0;
        if (!k.options.empty()) {
            h = Make(k.options);
            w = h->window();
        }
        // The window as the titles list first sees it, and the whole list as
        // the uncached full list has it.
        Summary titles;
        ASSERT_TRUE(PollUntil(
            [&] {
                titles = Summarise(platform::ListTopLevelWindowTitles());
                return titles == Summarise(platform::ListTopLevelWindows());
            },
            5000));
        ASSERT_EQ(EntryOf(titles, w), k.before);

        if (k.change) {
            w = k.change(w);
        } else {
            h->Close();
        }
        // Once the full list, read afresh, shows the change (the window
        // manager may take a moment), the very next call of the titles list
        // shows the same.
        Summary full;
        EXPECT_TRUE(PollUntil(
            [&] {
                full = Summarise(platform::ListTopLevelWindows());
                return EntryOf(full, w) == k.after;
            },
            5000));
        EXPECT_EQ(Summarise(platform::ListTopLevelWindowTitles()), full);
        // The same through the list asked for ahead; one never taken leaves
        // the lists after it as they would be.
        { const platform::PendingWindowTitles dropped; }
        platform::PendingWindowTitles ahead;
        EXPECT_EQ(Summarise(ahead.take()), full);
        EXPECT_EQ(Summarise(platform::ListTopLevelWindowTitles()), full);
        added.reset();
    }
}

// The titles list follows its windows through their events; while no call
// comes, the events must still be read, or they pile up in this process's
// socket and then in the server, without bound.
TEST_F(DesktopWindows, TitlesListReadsItsWindowsEventsBetweenCalls) {
    auto h = Make({"--title", "积压"});
    const xcb_window_t w = h->window();
    // The titles list has to know the window before the changes start, or it would have no reason
    // to receive events about it.
    ASSERT_TRUE(Find(platform::ListTopLevelWindowTitles(), w));

    constexpr int kChanges = 5000;  // 160 000 bytes of events
    // A property that has nothing to do with titles: its changes cause events without changing
    // what the list should say.
    const xcb_atom_t tick = x.Atom("R27_TEST_TICK");
    for (std::uint32_t i = 0; i < kChanges; ++i) {
        // Each replacement makes the server send a property event to the clients that selected
        // them, even if the value were the same. An X event has 32 bytes, so 5000 of them come to
        // 160 000.
        xcb_change_property(x.connection(), XCB_PROP_MODE_REPLACE, w, tick, XCB_ATOM_CARDINAL, 32,
                            1, &i);
    }
    x.Sync();
    // The condition calls no platform function, so the events must be read without the help of a
    // call. The count covers all Unix sockets of the process, including the inspector's
    // connection.
    EXPECT_TRUE(PollUntil([] { return UnreadSocketBytes() == 0; }, 5000))
        << UnreadSocketBytes() << " bytes left unread";
    // Reading the events in between must not lose or spoil what is kept of the window.
    const auto listed = Find(platform::ListTopLevelWindowTitles(), w);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->title, QStringLiteral("积压"));
}

TEST_F(DesktopWindows, ShowWindowNormalRestoresShowsAndActivates) {
    const struct {
        const char* name;
        std::vector<std::string> options;
    } cases[] = {
        {"normal, under the active window", {}},
        {"minimised", {"--iconic"}},
        {"maximised", {"--maximized"}},
        {"withdrawn", {"--unmapped"}},
        {"withdrawn, set to start minimised", {"--unmapped", "--iconic"}},
        {"withdrawn, set to start maximised", {"--unmapped", "--maximized"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options = c.options;
        // The case name becomes the window title.
        options.insert(options.end(), {"--title", c.name});
        auto h = Make(options);
        const xcb_window_t w = h->window();
        // Make does not wait for the maximised state, so this does; otherwise the check that it
        // was removed could pass before it was ever set. Only the first option is compared, which
        // leaves out the withdrawn case, whose list starts with "--unmapped" and whose window is
        // not managed yet.
        if (!c.options.empty() && c.options[0] == "--maximized") {
            ASSERT_TRUE(
                PollUntil([&] { return x.HasState(w, "_NET_WM_STATE_MAXIMIZED_VERT"); }, 5000));
        }
        // Another window is made active first, so that w being active at the end can only come
        // from a change after this point.
        auto other = Make({"--title", "当前窗口"});
        x.Activate(other->window());
        ASSERT_TRUE(PollUntil([&] { return x.ActiveWindow() == other->window(); }, 5000));

        EXPECT_TRUE(platform::ShowWindowNormal(w));
        // The conditions are polled together because the window manager acts on requests in its
        // own time, and they must all hold at the same moment.
        EXPECT_TRUE(PollUntil(
            [&] {
                return x.Viewable(w) && x.WmState(w) == kNormal && x.ActiveWindow() == w &&
                       !x.HasState(w, "_NET_WM_STATE_HIDDEN") &&
                       !x.HasState(w, "_NET_WM_STATE_MAXIMIZED_VERT") &&
                       !x.HasState(w, "_NET_WM_STATE_MAXIMIZED_HORZ");
            },
            5000));
    }
}

TEST_F(DesktopWindows, RaiseTopmostShowsAndKeepsAboveWithoutActivating) {
    const struct {
        const char* name;
        std::vector<std::string> options;
    } cases[] = {
        {"normal, under the active window", {}},
        {"minimised", {"--iconic"}},
        {"withdrawn", {"--unmapped"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--title", c.name});
        auto h = Make(options);
        // Made after h, so it starts above a normal h, and raising h has to change the order.
        auto active = Make({"--title", "当前窗口"});
        const xcb_window_t w = h->window();
        x.Activate(active->window());
        ASSERT_TRUE(PollUntil([&] { return x.ActiveWindow() == active->window(); }, 5000));

        EXPECT_TRUE(platform::RaiseTopmost(w));
        EXPECT_TRUE(PollUntil(
            [&] {
                const auto stack = x.Stacking();
                const auto at = std::find(stack.begin(), stack.end(), w);
                const auto other = std::find(stack.begin(), stack.end(), active->window());
                // Stacking runs from bottom to top, so a later position means higher up. If the
                // active window is missing from the list, other is the end and the comparison is
                // false, so the poll cannot pass by mistake.
                return x.Viewable(w) && x.WmState(w) == kNormal &&
                       x.HasState(w, "_NET_WM_STATE_ABOVE") && at != stack.end() && at > other;
            },
            5000));
        // Checked after the poll, once the raise has taken effect. The active window is compared
        // only for the case that starts out on screen.
        if (c.options.empty()) {
            EXPECT_EQ(x.ActiveWindow(), active->window());
        }
    }
}

TEST_F(DesktopWindows, WindowRectIncludesTheFrameAndMoveWindowRoundTrips) {
    auto h = Make({"--title", "移动", "--geometry", "40", "60", "300", "200"});
    const xcb_window_t w = h->window();
    const auto extents = x.Items(w, "_NET_FRAME_EXTENTS");  // left, right, top, bottom
    ASSERT_EQ(extents.size(), 4u);
    // With no title bar the outer and the client rectangle could have the same top, and the test
    // could not tell one from the other.
    ASSERT_GT(extents[2], 0u) << "openbox gives a framed window a title bar";
    const int l = static_cast<int>(extents[0]), r = static_cast<int>(extents[1]);
    const int t = static_cast<int>(extents[2]), b = static_cast<int>(extents[3]);

    platform::Rect rect{-1, -1, -1, -1};
    ASSERT_TRUE(platform::GetWindowRect(w, &rect));
    const auto client = x.ClientRect(w);
    // The outer rectangle is the client's grown by the frame: left and top move out by
    // subtracting, right and bottom by adding.
    EXPECT_EQ((std::vector<int>{rect.left, rect.top, rect.right, rect.bottom}),
              (std::vector<int>{client[0] - l, client[1] - t, client[2] + r, client[3] + b}));

    // The last two arguments are the outer width and height, not edges: 100 + 500 gives the right
    // edge 600, and 150 + 400 the bottom edge 550. The rectangle is read back without polling, so
    // the move must have taken effect when the call returns.
    ASSERT_TRUE(platform::MoveWindow(w, 100, 150, 500, 400));
    ASSERT_TRUE(platform::GetWindowRect(w, &rect));
    EXPECT_EQ((std::vector<int>{rect.left, rect.top, rect.right, rect.bottom}),
              (std::vector<int>{100, 150, 600, 550}));
    // The frame is taken out of the requested size, so the client ends up 500 - l - r wide and 400
    // - t - b high.
    EXPECT_EQ(x.ClientRect(w), (std::vector<int>{100 + l, 150 + t, 600 - r, 550 - b}));
    EXPECT_EQ(Window_Postion(w), Position(100, 150, 600, 550));
}

TEST_F(DesktopWindows, MoveWindowKeepSizeMovesOnlyTheGivenEdges) {
    auto h = Make({"--title", "保持大小"});
    const xcb_window_t w = h->window();
    ASSERT_TRUE(platform::MoveWindow(w, 200, 100, 400, 300));
    // The cases build on each other, so their order matters: {-1, 80} expects left 300 because the
    // case before it moved the window there. -1 keeps a coordinate, while 0 is a real position, as
    // the last case shows.
    const struct {
        int x, y;
        int left, top;  // expected afterwards
    } cases[] = {
        {-1, -1, 200, 100},  // stays where it is
        {300, -1, 300, 100},
        {-1, 80, 300, 80},
        {0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        MoveWindowKeepSize(w, c.x, c.y);
        // The size must still be 400 by 300 after each move; a frame added or lost on the way
        // would add up from case to case.
        EXPECT_EQ(Window_Postion(w), Position(c.left, c.top, c.left + 400, c.top + 300));
    }
}

TEST_F(DesktopWindows, OperationsOnAWindowThatDoesNotExist) {
    // Creating and destroying a window gives an id that is well formed but no longer names
    // anything, a different case from the handle 0.
    const xcb_window_t gone = x.CreateWindow(0, 0, 10, 10, false, "");
    x.Destroy(gone);
    for (const platform::WindowHandle w :
         {platform::WindowHandle{0}, platform::WindowHandle{gone}}) {
        SCOPED_TRACE(w);
        // Filled with other values first, so that the zeros below prove that a failed call clears
        // the rectangle.
        platform::Rect rect{1, 2, 3, 4};
        EXPECT_FALSE(platform::GetWindowRect(w, &rect));
        EXPECT_EQ((std::vector<int>{rect.left, rect.top, rect.right, rect.bottom}),
                  (std::vector<int>{0, 0, 0, 0}));
        EXPECT_EQ(Window_Postion(w), Window_Postion{});
        EXPECT_FALSE(platform::ShowWindowNormal(w));
        EXPECT_FALSE(platform::RaiseTopmost(w));
        EXPECT_FALSE(platform::MoveWindow(w, 0, 0, 100, 100));
        MoveWindowKeepSize(w, 10, 10);  // nothing to move; must not fail
    }
    // The root window exists, so here it is the null result pointer that has to make the call
    // return false.
    EXPECT_FALSE(platform::GetWindowRect(x.root(), nullptr));
}

}  // namespace
