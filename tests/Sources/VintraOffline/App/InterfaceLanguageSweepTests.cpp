// ctest-label: ui
// Every screen in every interface language on real widgets, the main window's pages and sheets, the summary
// panel and the subtitle window: no visible text is a catalogue key, which is what a missing text looks
// like, and Arabic lays every window out right to left.
#include "ZuvuruvUdar/InterfaceLanguage.h"
#include "ZuvuruvUdar/L10n.h"

#include <QApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "InterfaceScreens.h"
#include "RootViewTestSupport.h"

namespace {

// An opaque key anywhere in a text, or a whole text that is a dotted key ("engine.failed").
bool looksLikeKey(const QString& text) {
    static const QRegularExpression opaque(QStringLiteral("\\bui\\.[0-9a-f]{16}\\b"));
    static const QRegularExpression dotted(QStringLiteral("\\A[a-z]+(\\.[A-Za-z0-9]+)+\\z"));
    return opaque.match(text).hasMatch() || dotted.match(text.trimmed()).hasMatch();
}

class InterfaceLanguageSweep : public ::testing::TestWithParam<InterfaceLanguage>, public ApplicationFirst {};

TEST_P(InterfaceLanguageSweep, NoScreenShowsAKeyAndArabicRunsRightToLeft) {
    ModelHarness harness;
    const ScreenLectures lectures;
    std::optional<ScreenWorld> world = startScreenWorld(harness, lectures);
    ASSERT_TRUE(world.has_value()) << "no service model";
    world->model.setInterfaceLanguage(GetParam());
    const bool rightToLeft = interfaceLanguageIsRightToLeft(GetParam());
    walkScreens(*world, [&](const Screen&) {
        int texts = 0;
        readShownScreen([&](const QWidget* widget, const QString& text) {
            ++texts;
            EXPECT_FALSE(looksLikeKey(text))
                << shownAt(widget).toStdString() << " shows \"" << text.toStdString() << "\"";
        });
        EXPECT_GT(texts, 10) << "the screen showed almost nothing";
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible()) continue;
            EXPECT_EQ(window->layoutDirection(), rightToLeft ? Qt::RightToLeft : Qt::LeftToRight)
                << window->objectName().toStdString();
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Languages, InterfaceLanguageSweep, ::testing::ValuesIn(L10n::supportedLanguages()),
                         [](const auto& info) {
                             return interfaceLanguageCode(info.param).replace(u'-', u'_').toStdString();
                         });

}  // namespace
