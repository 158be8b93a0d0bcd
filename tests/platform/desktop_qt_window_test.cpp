// The program's own windows are Qt widgets: their winId() is the handle the
// desktop operations take, and what they report must agree with Qt's own
// view of the window once the window manager has framed it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "platform/desktop.h"
#include "util/geometry.h"

namespace {

bool Spin(const std::function<bool()>& done, int limit_ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limit_ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        if (done()) return true;
    }
    return done();
}

std::optional<platform::TopLevelWindow> Listed(platform::WindowHandle w) {
    for (const auto& t : platform::ListTopLevelWindows()) {
        if (t.window == w) return t;
    }
    return std::nullopt;
}

TEST(QtWindow, IsListedMeasuredAndMovedByItsWinId) {
    QWidget widget;
    widget.setWindowTitle(QStringLiteral("支付窗口"));
    widget.resize(305, 390);
    widget.show();
    const auto handle = static_cast<platform::WindowHandle>(widget.winId());
    // Framed: the frame is around the client, so the outer rectangle is larger.
    ASSERT_TRUE(Spin([&] {
        return Listed(handle) && widget.frameGeometry().size() != widget.geometry().size();
    }));

    const auto t = Listed(handle);
    EXPECT_EQ(t->title, QStringLiteral("支付窗口"));
    EXPECT_EQ(t->pid, static_cast<quint32>(getpid()));
    EXPECT_TRUE(t->visible);

    // The caller places the window by its outer rectangle, as Qt's move()
    // does; Qt must see the same frame geometry afterwards.
    const Window_Postion before(handle);
    MoveWindowKeepSize(handle, 120, 140);
    const Window_Postion after(handle);
    EXPECT_EQ(after.left, 120);
    EXPECT_EQ(after.top, 140);
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.height, before.height);
    EXPECT_TRUE(Spin([&] { return widget.frameGeometry().topLeft() == QPoint(120, 140); }))
        << widget.frameGeometry().x() << "," << widget.frameGeometry().y();
    EXPECT_EQ(widget.frameGeometry().size(), QSize(after.width, after.height));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (at build time) needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
