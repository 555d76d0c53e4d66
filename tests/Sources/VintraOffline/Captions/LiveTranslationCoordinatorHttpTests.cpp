// ctest-label: captions
// The live translation against the fake inference runtime, started through its guardian, on the system
// clock: real requests, real streams, real failures.

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Captions/LiveTranslationCoordinator.h"
#include "Services/BackendProcess.h"
#include "ZuvuruvUdar/L10n.h"
#include "engines/EngineTestSupport.h"
#include "engines/FakeInferenceRuntime.h"

namespace {

using namespace std::chrono_literals;

QUuid id(int n) {
    return QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

struct Observed {
    std::vector<QString> translations;
    std::vector<QString> errors;
};

std::unique_ptr<LiveTranslationCoordinator> coordinatorFor(const QString& address, Observed& observed) {
    auto coordinator = std::make_unique<LiveTranslationCoordinator>(
        std::shared_ptr<ModelClock>(makeSystemModelClock()), inferenceTranslationStreamers());
    coordinator->setAddress(address);
    coordinator->setOnTranslation(
        [&observed](const QUuid&, const QString& text) { observed.translations.push_back(text); });
    coordinator->setOnError([&observed](const QString& message) { observed.errors.push_back(message); });
    return coordinator;
}

class LiveTranslationHttpTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        engineTestApplication("LiveTranslationCoordinatorHttpTests");
        ASSERT_TRUE(L10n::useCatalogueFolder(QStringLiteral(VINTRA_PROJECT_ROOT "/Resources/Localization")));
    }
};

TEST_F(LiveTranslationHttpTest, AGrowingDraftIsTranslatedToItsFinalText) {
    FakeRuntime runtime({});
    ASSERT_TRUE(runtime.healthy());
    Observed observed;
    auto coordinator = coordinatorFor(runtime.address(), observed);
    coordinator->update(id(1), QStringLiteral("the market clears"), LectureLanguage::English, LectureLanguage::French);
    coordinator->update(id(1), QStringLiteral("the market clears at a price"), LectureLanguage::English,
                        LectureLanguage::French);
    coordinator->close(id(1));
    const QString expected = QStringLiteral("[French] the market clears at a price");
    ASSERT_TRUE(runUntil([&] {
        return !coordinator->hasPendingWork() && !observed.translations.empty() &&
               observed.translations.back() == expected;
    })) << (observed.translations.empty() ? "" : observed.translations.back().toStdString());
    EXPECT_TRUE(observed.errors.empty());
    // Every accepted piece extends the one before, up to the final text.
    for (size_t i = 1; i < observed.translations.size(); ++i)
        EXPECT_TRUE(observed.translations[i].startsWith(observed.translations[i - 1]));
}

TEST_F(LiveTranslationHttpTest, StreamFailuresReportOnce) {
    for (const char* fault : {"--stream-error", "--stream-no-final"}) {
        FakeRuntime runtime({QString::fromLatin1(fault)});
        ASSERT_TRUE(runtime.healthy()) << fault;
        Observed observed;
        auto coordinator = coordinatorFor(runtime.address(), observed);
        coordinator->update(id(1), QStringLiteral("hello there."), LectureLanguage::English,
                            LectureLanguage::French);
        coordinator->close(id(1));
        ASSERT_TRUE(runUntil([&] { return !observed.errors.empty() && !coordinator->hasPendingWork(); })) << fault;
        EXPECT_EQ(observed.errors, std::vector<QString>{L10n::t(QStringLiteral("ui.cefe8cd5e07b1d0f"))}) << fault;
    }
}

TEST_F(LiveTranslationHttpTest, SettlingTheRunningIDEndsItsRequestQuietly) {
    FakeRuntime runtime({});
    ASSERT_TRUE(runtime.healthy());
    Observed observed;
    auto coordinator = coordinatorFor(runtime.address(), observed);
    coordinator->update(id(1), QStringLiteral("one two three four five six seven eight"), LectureLanguage::English,
                        LectureLanguage::French);
    coordinator->close(id(1));
    ASSERT_TRUE(runUntil([&] { return !observed.translations.empty(); }));
    coordinator->settle(id(1));
    ASSERT_TRUE(runUntil([&] { return !coordinator->runningID(); }));
    const size_t seen = observed.translations.size();
    // A later draft still goes through, so the cancelled stream left nothing behind.
    coordinator->update(id(2), QStringLiteral("next one."), LectureLanguage::English, LectureLanguage::French);
    coordinator->close(id(2));
    ASSERT_TRUE(runUntil([&] {
        return !observed.translations.empty() && observed.translations.back() == QStringLiteral("[French] next one.");
    }));
    EXPECT_GE(observed.translations.size(), seen + 1);
    EXPECT_TRUE(observed.errors.empty());
}

}  // namespace
