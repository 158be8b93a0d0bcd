// The tray balloon on the test desktop's tray (an embedding one): the fonts
// its Chinese text loads are let go once it has been drawn, and it draws the
// same when it is drawn again.

#include "framework/tray_icon.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "wait.h"

namespace {

using test_support::PumpEventsFor;
using test_support::PumpEventsUntil;

QWidget* ShownBalloon() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QBalloonTip") && w->isVisible()) return w;
    return nullptr;
}

// Font files this process has mapped (FreeType maps each face's file).
QStringList MappedFontFiles() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return {QStringLiteral("(maps unreadable)")};
    QStringList fonts;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QString path = QString::fromLocal8Bit(line.mid(line.indexOf('/')));
        if (line.contains('/') && path.contains(QLatin1String("/fonts/")) && !fonts.contains(path))
            fonts << path;
    }
    return fonts;
}

QImage Drawn(QWidget* w) {
    return w->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TEST(TrayBalloon, LetsItsFontsGoOnceDrawnAndDrawsTheSameAgain) {
    if (!framework::TrayIcon::Available()) GTEST_SKIP() << "no notification area";
    framework::TrayIcon icon([](int) {});
    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    icon.set(QIcon(picture), QStringLiteral("体彩R27桌面版"));
    ASSERT_TRUE(
        icon.show_balloon(QStringLiteral("提示"), QStringLiteral("体彩R27桌面版启动成功!"), 10000));
    QWidget* balloon = nullptr;
    ASSERT_TRUE(PumpEventsUntil([&] { return (balloon = ShownBalloon()) != nullptr; }, 5000));

    const QImage first = Drawn(balloon);
    ASSERT_TRUE(PumpEventsUntil([] { return MappedFontFiles().isEmpty(); }, 2000))
        << MappedFontFiles().join(QLatin1Char(' ')).toStdString();
    // Drawn again (an expose), the balloon loads its faces anew.
    EXPECT_TRUE(Drawn(balloon) == first);
    EXPECT_FALSE(first.isNull());

    // Closed, it keeps none of them either.
    balloon->close();
    PumpEventsFor(100);
    EXPECT_TRUE(MappedFontFiles().isEmpty())
        << MappedFontFiles().join(QLatin1Char(' ')).toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (at build time) needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
