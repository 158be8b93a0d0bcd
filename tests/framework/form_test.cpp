// A form's background picture as it is painted: stretched over the whole
// window with smooth filtering, at every size the window takes.

#include "framework/form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace {

// A picture much larger than the window, with detail finer than a window
// pixel: any other way of shrinking it gives other pixels.
QByteArray DetailedJpeg() {
    QImage image(600, 600, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 13) % 256, ((x ^ y) & 1) ? 255 : 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes;
}

// The picture painted straight from the decoded file over a window of this
// size, on the window's background.
QImage Expected(const QByteArray& bytes, QSize size, const QColor& background) {
    QImage expected(size, QImage::Format_ARGB32_Premultiplied);
    expected.fill(background);
    QPainter painter(&expected);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), QImage::fromData(bytes));
    return expected;
}

QImage Painted(QWidget* window) {
    return window->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TEST(FormPicture, IsPaintedStretchedOverTheWindowAtEachSize) {
    const QByteArray bytes = DetailedJpeg();
    framework::Form form;
    form.set_frameless(true);
    form.set_background_picture(bytes);
    ASSERT_TRUE(form.open(48, 48));
    QWidget* window = form.window();
    ASSERT_NE(window, nullptr);
    const QColor background = window->palette().color(QPalette::Window);
    for (const QSize size : {QSize(48, 48), QSize(64, 40), QSize(48, 48)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        window->resize(size);
        ASSERT_EQ(window->size(), size);
        EXPECT_TRUE(Painted(window) == Expected(bytes, size, background));
    }
    // A new picture replaces the one shown.
    QImage plain(300, 300, QImage::Format_RGB32);
    plain.fill(QColor(20, 120, 220));
    QByteArray other;
    QBuffer buffer(&other);
    buffer.open(QIODevice::WriteOnly);
    plain.save(&buffer, "PNG");
    form.set_background_picture(other);
    EXPECT_TRUE(Painted(window) == Expected(other, QSize(48, 48), background));
    form.destroy();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (at build time) needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
