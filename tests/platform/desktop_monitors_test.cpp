// Monitors, screen size and taskbar band of the shared test desktop: one
// 1920 x 1080 Xvfb screen with a 30 px tint2 panel at the bottom.

#include <gtest/gtest.h>

#include <cstdlib>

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

// Two monitors side by side on the one Xvfb screen, as xrandr sets them up;
// the screen's own monitor comes back when the test ends, even on failure.
class TwoMonitors : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(std::system("xrandr --setmonitor M1 960/254x1080/286+0+0 screen >/dev/null"), 0);
        ASSERT_EQ(std::system("xrandr --setmonitor M2 960/254x1080/286+960+0 none >/dev/null"), 0);
    }
    void TearDown() override {
        std::system("xrandr --delmonitor M1 >/dev/null 2>&1");
        std::system("xrandr --delmonitor M2 >/dev/null 2>&1");
    }
};

TEST_F(TwoMonitors, AreListedInTheServersOrder) {
    const Rects expected{{0, 0, 960, 1080}, {960, 0, 1920, 1080}};
    EXPECT_EQ(Edges(platform::ListMonitors()), expected);
    QList<Screen_Rect> list;
    EnumerateMonitors(list);
    EXPECT_EQ(Edges(list), expected);
    // The X screen spans both monitors.
    EXPECT_EQ(platform::PrimaryScreenSize(), QSize(1920, 1080));
}

}  // namespace
