// The payment window under the window managers a chain puts on its tills,
// each on an X server of the test's own: it can be moved and closed (also by
// a pager's close request) and offers neither minimise nor maximise; it keeps
// an ordinary window's type, and so its task button, except under openbox.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "x11_test_support.h"

namespace {

using namespace std::chrono_literals;
using x11_test::Child;
using x11_test::Inspector;
using x11_test::PrivateXServer;
using x11_test::ScopedEnv;

struct WindowManager {
    const char* name;     // as it names itself on its check window
    const char* program;  // its executable, which may not be installed
    std::vector<std::string> command;
};

bool Has(const std::vector<std::uint32_t>& items, xcb_atom_t atom) {
    return std::find(items.begin(), items.end(), atom) != items.end();
}

// Waits until a window manager owns the screen (its check window names itself).
bool WaitForWindowManager(const Inspector& x) {
    for (int i = 0; i < 200; ++i) {
        const std::vector<std::uint32_t> check = x.Items(x.root(), "_NET_SUPPORTING_WM_CHECK");
        if (!check.empty() && x.Items(check[0], "_NET_SUPPORTING_WM_CHECK") == check) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

void SendCloseRequest(const Inspector& x, xcb_window_t w) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = x.Atom("_NET_CLOSE_WINDOW");
    event.data.data32[0] = XCB_CURRENT_TIME;
    event.data.data32[1] = 2;  // from a pager: a user's request
    xcb_send_event(x.connection(), 0, x.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    x.Sync();
}

// A temporary home, data, cache and configuration folder for the probes and
// the window managers, and the X11 platform for the probes.
struct ProbeHome {
    bool valid() const { return dir.isValid(); }

    QTemporaryDir dir;
    std::string path = dir.path().toStdString();
    ScopedEnv home_env{"HOME", path.c_str()};
    ScopedEnv data_env{"XDG_DATA_HOME", (path + "/data").c_str()};
    ScopedEnv cache_env{"XDG_CACHE_HOME", (path + "/cache").c_str()};
    ScopedEnv config_env{"XDG_CONFIG_HOME", (path + "/config").c_str()};
    ScopedEnv platform_env{"QT_QPA_PLATFORM", "xcb"};
};

TEST(PaymentWindowUnderWindowManagers, MovableClosableNeitherMinimiseNorMaximise) {
    const WindowManager managers[] = {
        {"Openbox", "/usr/bin/openbox", {"/usr/bin/openbox", "--sm-disable"}},
        {"Xfwm4", "/usr/bin/xfwm4", {"/usr/bin/xfwm4", "--compositor=off", "--sm-client-disable"}},
        {"Mutter", "/usr/bin/mutter", {"/usr/bin/mutter", "--x11", "--replace", "--sm-disable"}},
    };
    const ProbeHome home;
    ASSERT_TRUE(home.valid());
    for (const WindowManager& m : managers) {
        SCOPED_TRACE(m.name);
        if (access(m.program, X_OK) != 0) {
            ADD_FAILURE() << m.program << " is not installed (scripts/install-deps.sh installs it)";
            continue;
        }
        PrivateXServer server;
        ASSERT_TRUE(server.started());
        const ScopedEnv display_env("DISPLAY", server.display().c_str());
        // A session bus of the test's own (mutter needs one; without it
        // others start one that outlives the test).
        Child bus;
        ASSERT_TRUE(
            bus.Start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}));
        const std::string bus_address = bus.ReadLine();
        ASSERT_FALSE(bus_address.empty());
        const ScopedEnv bus_env("DBUS_SESSION_BUS_ADDRESS", bus_address.c_str());
        Child wm;
        ASSERT_TRUE(wm.Start(m.command));
        Inspector x(server.display());
        ASSERT_TRUE(x.ok());
        ASSERT_TRUE(WaitForWindowManager(x));

        Child probe;
        ASSERT_TRUE(probe.Start({PAYMENT_WINDOW_PROBE}));
        const xcb_window_t w =
            static_cast<xcb_window_t>(std::stoull(probe.ReadLine(30s).insert(0, 1, '0')));
        ASSERT_NE(w, 0u);

        std::vector<std::uint32_t> actions;
        for (int i = 0; i < 200 && !Has(actions, x.Atom("_NET_WM_ACTION_CLOSE")); ++i) {
            std::this_thread::sleep_for(50ms);
            actions = x.Items(w, "_NET_WM_ALLOWED_ACTIONS");
        }
        EXPECT_TRUE(Has(actions, x.Atom("_NET_WM_ACTION_CLOSE")));
        EXPECT_TRUE(Has(actions, x.Atom("_NET_WM_ACTION_MOVE")));
        EXPECT_FALSE(Has(actions, x.Atom("_NET_WM_ACTION_MINIMIZE")));
        EXPECT_FALSE(Has(actions, x.Atom("_NET_WM_ACTION_MAXIMIZE_HORZ")));
        EXPECT_FALSE(Has(actions, x.Atom("_NET_WM_ACTION_MAXIMIZE_VERT")));
        const bool toolbar =
            Has(x.Items(w, "_NET_WM_WINDOW_TYPE"), x.Atom("_NET_WM_WINDOW_TYPE_TOOLBAR"));
        EXPECT_EQ(toolbar, std::string(m.name) == "Openbox");

        SendCloseRequest(x, w);
        EXPECT_EQ(probe.ReadLine(10s), "closed");
        probe.Finish();
        wm.Signal(SIGTERM);
        wm.Finish();
        bus.Signal(SIGTERM);
        bus.Finish();
    }
}

// Under a tiling window manager the browser window keeps the tile it is
// given (the program's own outer size, asked for once the frame is known,
// would override it), and the page fills the tile. Openbox keeps the
// program's size (the browser window tests on the test desktop).
TEST(BrowserWindowUnderATilingWindowManager, KeepsTheTileAndThePageFillsIt) {
    if (access("/usr/bin/i3", X_OK) != 0) {
        GTEST_FAIL() << "/usr/bin/i3 is not installed (scripts/install-deps.sh installs it)";
    }
    const ProbeHome home;
    ASSERT_TRUE(home.valid());
    // The shortest configuration: no configuration wizard.
    const std::string config = home.path + "/i3-config";
    std::ofstream(config) << "font pango:monospace 8\n";
    PrivateXServer server;
    ASSERT_TRUE(server.started());
    const ScopedEnv display_env("DISPLAY", server.display().c_str());
    Child wm;
    ASSERT_TRUE(wm.Start({"/usr/bin/i3", "-c", config}));
    Inspector x(server.display());
    ASSERT_TRUE(x.ok());
    ASSERT_TRUE(WaitForWindowManager(x));

    Child probe;
    ASSERT_TRUE(probe.Start({BROWSER_WINDOW_PROBE}));
    std::istringstream line(probe.ReadLine(60s));
    unsigned long long w = 0;
    int width = 0, height = 0, left = -1, top = -1, control_width = 0, control_height = 0;
    line >> w >> width >> height >> left >> top >> control_width >> control_height;
    ASSERT_NE(w, 0u);
    // The tile: the whole 800 x 600 screen but for the tile's border, its
    // caption and the bar, narrower than the 900 pixels the program asks for.
    const std::vector<int> rect = x.ClientRect(static_cast<xcb_window_t>(w));
    ASSERT_EQ(rect.size(), 4u);
    const int tile_width = rect[2] - rect[0];
    const int tile_height = rect[3] - rect[1];
    EXPECT_GT(tile_width, 780);
    EXPECT_LE(tile_width, 800);
    EXPECT_GT(tile_height, 500);
    EXPECT_LE(tile_height, 600);
    EXPECT_EQ(width, tile_width);
    EXPECT_EQ(height, tile_height);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(control_width, tile_width);
    EXPECT_EQ(control_height, tile_height);
    probe.Finish();
    wm.Signal(SIGTERM);
    wm.Finish();
}

}  // namespace
