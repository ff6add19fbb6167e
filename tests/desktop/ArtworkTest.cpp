// The shipped images load from the compiled-in resources, with the sizes the windows expect.
#include "desktop/Artwork.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

// availableSizes is compared as a whole list, so a missing, extra or reordered size fails as well.
TEST(Artwork, ApplicationIconHasASmallAndLargerDrawings) {
    const QIcon icon = ApplicationIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes(), (QList<QSize>{{32, 32}, {48, 48}, {64, 64}}));
    // The 32-pixel drawing is sampled at its centre and at its top-left corner, so an icon that is
    // blank or fully opaque fails one of the two checks.
    const QImage image = icon.pixmap(32, 32).toImage();
    // Drawn: opaque in the middle, transparent in the corner.
    EXPECT_EQ(qAlpha(image.pixel(16, 16)), 255);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
}

TEST(Artwork, BlankIconIsFullyTransparent32By32) {
    const QIcon icon = BlankIcon();
    ASSERT_EQ(icon.availableSizes(), QList<QSize>{QSize(32, 32)});
    const QImage image = icon.pixmap(32, 32).toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
        }
    }
    // A distinct cache key shows that the blank icon is its own icon and not the application icon
    // under another name.
    EXPECT_NE(icon.cacheKey(), ApplicationIcon().cacheKey());
}

// Only the pixel sizes are pinned here; curtain.png merely has to load.
TEST(Artwork, AboutPicturesHaveTheirSizes) {
    struct Case {
        const char* file;
        QSize size;
    } cases[] = {
        {":/zembrik/about/logo.png", {272, 53}},   {":/zembrik/about/ports.png", {83, 25}},
        {":/zembrik/about/alerts.png", {83, 25}},  {":/zembrik/about/logs.png", {83, 25}},
        {":/zembrik/about/scene.png", {318, 157}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QPixmap(c.file).size(), c.size) << c.file;
    }
    EXPECT_FALSE(QPixmap(":/zembrik/about/curtain.png").isNull());
}

}  // namespace
