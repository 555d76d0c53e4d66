#include "ViewKit/SymbolSet.h"

#include "WidgetTestSupport.h"

#include <QFileInfo>
#include <QSvgRenderer>

#include <gtest/gtest.h>

namespace {

TEST(SymbolSet, EveryKnownNameHasAValidDrawing) {
    const QStringList names = SymbolSet::knownNames();
    for (const char* used : {"mic", "desktopcomputer", "sparkles", "doc.text", "xmark", "circle",
                             "largecircle.fill.circle", "waveform", "gearshape", "text.bubble", "pause.fill",
                             "play.fill", "star.fill", "inset.filled.bottomright.rectangle"}) {
        EXPECT_TRUE(names.contains(QString::fromLatin1(used))) << used;
    }
    for (const QString& name : names) {
        const QString path = SymbolSet::drawingPath(SymbolSet::drawingFor(name));
        ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        QSvgRenderer renderer(path);
        EXPECT_TRUE(renderer.isValid()) << path.toStdString();
    }
}

TEST(SymbolSet, AliasesAndUnknownNames) {
    EXPECT_EQ(SymbolSet::drawingFor("mic"), "mic");
    EXPECT_EQ(SymbolSet::drawingFor("microphone"), "mic");
    EXPECT_EQ(SymbolSet::drawingFor("no.such.symbol"), SymbolSet::placeholderDrawing());
    EXPECT_EQ(SymbolSet::drawingFor(""), SymbolSet::placeholderDrawing());
}

TEST(SymbolSet, PixmapIsTintedAndKeepsCutOuts) {
    ensureApplication();
    const QColor tint(81, 70, 229);
    const QImage image = SymbolSet::pixmap("checkmark.circle.fill", tint, 48, 1).toImage();
    ASSERT_EQ(image.size(), QSize(48, 48));
    int inked = 0, clearInside = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 48; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > 200) {
                ++inked;
                // Premultiplied storage rounds the channels of partly covered pixels slightly.
                EXPECT_NEAR(pixel.red(), tint.red(), 3);
                EXPECT_NEAR(pixel.green(), tint.green(), 3);
                EXPECT_NEAR(pixel.blue(), tint.blue(), 3);
            }
        }
    }
    // The tick is cut out of the filled circle: the pixel at its stroke is transparent.
    clearInside = image.pixelColor(21, 29).alpha() < 80;
    EXPECT_GT(inked, 500);
    EXPECT_TRUE(clearInside);
    const QImage hidpi = SymbolSet::pixmap("mic", tint, 16, 2).toImage();
    EXPECT_EQ(hidpi.size(), QSize(32, 32));
}

}  // namespace
