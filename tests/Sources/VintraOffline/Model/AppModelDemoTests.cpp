// ctest-label: app-model
#include <gtest/gtest.h>

#include "ModelFakes.h"

namespace {

struct Demo {
    ModelHarness h;
    AppModel* model = nullptr;
    Demo() { model = &h.start({QStringLiteral("VintraOffline"), QStringLiteral("--demo")}); }
    std::optional<CaptionDraft> current() const { return model->captions().current(); }
};

TEST(AppModelDemo, FirstLineGrowsWordByWordWithItsTranslation) {
    Demo d;
    d.model->toggleDemoCaptions();
    ASSERT_TRUE(d.model->demonstrating());
    EXPECT_EQ(d.model->page(), AppPage::live);
    const QStringList words =
        QStringLiteral(
            "A change in income shifts the entire demand curve, while a price change causes movement "
            "along the curve.")
            .split(QLatin1Char(' '));
    const QString translation =
        QStringLiteral("收入变化会使整条需求曲线移动，而价格变化引起的是沿曲线的移动。");
    ASSERT_EQ(words.size(), 18);
    ASSERT_EQ(translation.size(), 31);
    // Step k shows k + 1 words (at most 18); from step 4 on, 2k - 6 characters of the translation.
    for (int k = 0; k < 19; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(d.current().has_value());
        EXPECT_EQ(d.current()->source, words.mid(0, std::min(k + 1, 18)).join(QLatin1Char(' ')));
        EXPECT_EQ(d.current()->translation, k >= 4 ? translation.left(2 * k - 6) : QString());
        EXPECT_FALSE(d.current()->closed);
        d.h.clock->advance(0.11);
    }
    EXPECT_EQ(d.current()->translation, translation);
    EXPECT_TRUE(d.current()->closed);
    const QUuid firstLine = *d.model->captions().currentID();
    d.h.clock->advance(1.99);
    EXPECT_EQ(d.model->captions().currentID(), firstLine);
    d.h.clock->advance(0.01);
    EXPECT_NE(d.model->captions().currentID(), firstLine);
}

TEST(AppModelDemo, AWholeRunEndsByItselfWithNoDraftsLeft) {
    Demo d;
    d.model->toggleDemoCaptions();
    // 19 + 16 + 18 steps of 0.11 s and three pauses of 2 s.
    d.h.clock->advance(53 * 0.11 + 3 * 2.0 - 0.05);
    EXPECT_TRUE(d.model->demonstrating());
    d.h.clock->advance(0.1);
    EXPECT_FALSE(d.model->demonstrating());
    EXPECT_FALSE(d.model->demoToken().has_value());
    EXPECT_TRUE(d.model->captions().drafts().isEmpty());
    EXPECT_EQ(d.model->library().lectures.front().records.size(), 5);  // nothing stored
}

TEST(AppModelDemo, StoppingClearsAtOnceAndAStaleRunChangesNothing) {
    Demo d;
    d.model->toggleDemoCaptions();
    d.h.clock->advance(0.5);
    d.model->toggleDemoCaptions();
    EXPECT_FALSE(d.model->demonstrating());
    EXPECT_TRUE(d.model->captions().drafts().isEmpty());
    d.model->toggleDemoCaptions();  // a new run while the old one has not noticed its cancellation
    const auto token = d.model->demoToken();
    d.h.clock->advance(0.05);
    EXPECT_TRUE(d.model->demonstrating());
    EXPECT_EQ(d.model->demoToken(), token);
    EXPECT_EQ(d.model->captions().drafts().size(), 1);
}

TEST(AppModelDemo, RunsOnlyOnTheDemoLectureWithCaptureIdle) {
    Demo d;
    d.model->setListening(true);
    d.model->toggleDemoCaptions();
    EXPECT_FALSE(d.model->demonstrating());
    d.model->setListening(false);
    d.model->newLecture();
    d.model->toggleDemoCaptions();
    EXPECT_FALSE(d.model->demonstrating());

    d.model->addDemo();  // selects the demo again
    d.model->toggleDemoCaptions();
    EXPECT_TRUE(d.model->demonstrating());
    d.model->select(d.model->library().lectures.front());
    EXPECT_FALSE(d.model->demonstrating());
}

}  // namespace
