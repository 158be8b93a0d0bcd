// Monitors, screen size and taskbar band of the shared test desktop: one
// 1920 x 1080 Xvfb screen with a 30 px tint2 panel at the bottom.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "util/geometry.h"

namespace {

std::vector<int> Edges(const platform::Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

std::vector<std::vector<int>> Edges(const QList<platform::Rect>& list) {
    std::vector<std::vector<int>> out;
    for (const auto& r : list) out.push_back(Edges(r));
    return out;
}

std::vector<std::vector<int>> Edges(const QList<Screen_Rect>& list) {
    std::vector<std::vector<int>> out;
    for (const auto& r : list) out.push_back({r.left, r.top, r.right, r.bottom});
    return out;
}

using Rects = std::vector<std::vector<int>>;

TEST(DesktopScreen, ScreenSizeTaskbarBandAndOneMonitor) {
    EXPECT_EQ(platform::PrimaryScreenSize(), QSize(1920, 1080));
    EXPECT_EQ(Edges(platform::TaskbarRect()), (std::vector<int>{0, 1050, 1920, 1080}));
    EXPECT_EQ(Edges(platform::ListMonitors()), (Rects{{0, 0, 1920, 1080}}));

    QList<Screen_Rect> list{Screen_Rect{7, 7, 7, 7}};
    EnumerateMonitors(list);  // appends; what was there stays
    EXPECT_EQ(Edges(list), (Rects{{7, 7, 7, 7}, {0, 0, 1920, 1080}}));
}

// Two monitors side by side on the one Xvfb screen, set up with xrandr; the
// screen's own monitor comes back when a case ends, even on failure.
class ScopedMonitors {
public:
    explicit ScopedMonitors(std::vector<std::string> setups) {
        for (const std::string& setup : setups) {
            ok_ = ok_ && std::system(("xrandr --setmonitor " + setup + " >/dev/null").c_str()) == 0;
            names_.push_back(setup.substr(0, setup.find(' ')));
        }
    }
    ~ScopedMonitors() {
        for (const std::string& name : names_) {
            std::system(("xrandr --delmonitor " + name + " >/dev/null 2>&1").c_str());
        }
    }
    bool ok() const { return ok_; }

private:
    bool ok_ = true;
    std::vector<std::string> names_;
};

TEST(TwoMonitors, AreListedInTheServersOrder) {
    const struct {
        const char* name;
        std::vector<std::string> setups;
        Rects expected;
    } cases[] = {
        {"left made first",
         {"M1 960/254x1080/286+0+0 screen", "M2 960/254x1080/286+960+0 none"},
         {{0, 0, 960, 1080}, {960, 0, 1920, 1080}}},
        // The server keeps the order the monitors were made in; nothing
        // sorts them by position.
        {"right made first",
         {"M2 960/254x1080/286+960+0 none", "M1 960/254x1080/286+0+0 screen"},
         {{960, 0, 1920, 1080}, {0, 0, 960, 1080}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedMonitors monitors(c.setups);
        ASSERT_TRUE(monitors.ok());
        EXPECT_EQ(Edges(platform::ListMonitors()), c.expected);
        QList<Screen_Rect> list;
        EnumerateMonitors(list);
        EXPECT_EQ(Edges(list), c.expected);
        // The primary screen is one monitor, not the X screen that spans
        // both (none is marked primary here, so the first one counts).
        EXPECT_EQ(platform::PrimaryScreenSize(), QSize(960, 1080));
    }
    EXPECT_EQ(Edges(platform::ListMonitors()), (Rects{{0, 0, 1920, 1080}}));
}

}  // namespace
