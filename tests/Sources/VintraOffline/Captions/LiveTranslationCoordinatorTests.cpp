// ctest-label: captions
#include <gtest/gtest.h>

#include <stdexcept>

#include "../../ZuvuruvUdar/FakeModelClock.h"
#include "Captions/LiveTranslationCoordinator.h"
#include "Captions/LiveTranslationText.h"
#include "Services/AppError.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/UnicodeText.h"

namespace {

QUuid id(int n) {
    return QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

constexpr LectureLanguage en = LectureLanguage::English;
constexpr LectureLanguage zh = LectureLanguage::Chinese;

// One request the coordinator made, answered by the test.
struct FakeRequest {
    QString address;
    QString text;
    LectureLanguage target = en;
    std::function<void(TranslationUpdate)> update;
    std::function<void(std::exception_ptr)> ended;
    std::shared_ptr<InferenceCall> call = std::make_shared<InferenceCall>();
    bool streamerGone = false;

    void send(const QString& translation, bool final = false) { update({translation, final}); }
    void complete(const QString& translation) {
        send(translation, true);
        ended(nullptr);
    }
    void fail() { ended(std::make_exception_ptr(AppError::message(QStringLiteral("broken")))); }
};

class FakeStreamer final : public TranslationStreamer {
  public:
    FakeStreamer(QString address, std::vector<std::shared_ptr<FakeRequest>>& requests)
        : address_(std::move(address)), requests_(requests) {}
    ~FakeStreamer() override {
        if (last_) last_->streamerGone = true;
    }
    std::shared_ptr<InferenceCall> translateStream(const QString& text, LectureLanguage target,
                                                   std::function<void(TranslationUpdate)> update,
                                                   std::function<void(std::exception_ptr)> ended) override {
        last_ = std::make_shared<FakeRequest>(FakeRequest{address_, text, target, update, ended});
        requests_.push_back(last_);
        return last_->call;
    }

  private:
    QString address_;
    std::vector<std::shared_ptr<FakeRequest>>& requests_;
    std::shared_ptr<FakeRequest> last_;
};

struct Harness {
    std::shared_ptr<FakeModelClock> clock = std::make_shared<FakeModelClock>();
    std::vector<std::shared_ptr<FakeRequest>> requests;
    std::vector<std::pair<QUuid, QString>> translations;
    std::vector<QString> errors;
    bool refuseAddress = false;
    std::unique_ptr<LiveTranslationCoordinator> coordinator;

    Harness() {
        coordinator = std::make_unique<LiveTranslationCoordinator>(
            clock, [this](const QString& address) -> std::unique_ptr<TranslationStreamer> {
                if (refuseAddress) throw AppError::message(QStringLiteral("not loopback"));
                return std::make_unique<FakeStreamer>(address, requests);
            });
        coordinator->setAddress(QStringLiteral("http://127.0.0.1:9000"));
        coordinator->setOnTranslation(
            [this](const QUuid& utterance, const QString& text) { translations.emplace_back(utterance, text); });
        coordinator->setOnError([this](const QString& message) { errors.push_back(message); });
    }
    LiveTranslationCoordinator& c() { return *coordinator; }
    FakeRequest& last() { return *requests.back(); }
    // A closed draft goes out without the open-text wait.
    void sendClosed(int n, const QString& text) {
        c().update(id(n), text, zh, en);
        c().close(id(n));
        clock->advance(0);
    }
};

class LiveTranslationCoordinatorTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(L10n::useCatalogueFolder(QStringLiteral(VINTRA_PROJECT_ROOT "/Resources/Localization")));
    }
    const QString failed = L10n::t(QStringLiteral("ui.cefe8cd5e07b1d0f"));
};

TEST(LiveTranslationText, EligibilityOfOpenTexts) {
    struct Case {
        const char* text;
        bool worth;
    } cases[] = {
        {"ab cd", false},
        {"hello world", false},  // two words, 11 characters
        {"hello worlds", true},  // 12 characters
        {"ab cd ef", true},
        {"ab\u3000cd\u00a0ef", true},  // the core's white-space set splits words
        {"\u6f22\u5b57\u6f22\u5b57\u6f22", false},  // five Han
        {"\u6f22\u5b57\u3072\u3089\u30ab\u30ca", true},  // six Han, Hiragana and Katakana in a row
        {"hi.", true},
        {"\u597d\u3002", true},
        {"ok?!", true},
        {"ok,", false},
        {"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301 x", false},  // 8 characters, though 14 code units
        {"a.\u0301", false},  // the last character is "." with a mark on it, not a bare mark
    };
    for (const Case& c : cases)
        EXPECT_EQ(LiveTranslationText::worthSendingOpen(QString::fromUtf8(c.text)), c.worth) << c.text;
}

TEST(LiveTranslationText, PreparedTrimsAndCutsByCharacters) {
    EXPECT_EQ(LiveTranslationText::prepared(u" \n\u3000text\t"), QStringLiteral("text"));
    EXPECT_TRUE(LiveTranslationText::prepared(u" \u2028 ").isEmpty());
    QString long_;
    for (int i = 0; i < 3000; ++i) long_ += QString::fromUtf8("e\u0301\U0001F44D\U0001F3FDa");
    const QString prepared = LiveTranslationText::prepared(long_);
    EXPECT_EQ(graphemeCount(prepared), 8000);
    EXPECT_TRUE(long_.startsWith(prepared));
}

TEST_F(LiveTranslationCoordinatorTest, EqualLanguagesSettleForGood) {
    Harness h;
    h.c().update(id(1), QStringLiteral("hello there friend"), en, en);
    h.c().update(id(1), QStringLiteral("hello there friend"), zh, en);
    h.c().close(id(1));
    h.clock->advance(1);
    EXPECT_TRUE(h.requests.empty());
    EXPECT_TRUE(h.c().order().empty());
    EXPECT_FALSE(h.c().hasPendingWork());
}

TEST_F(LiveTranslationCoordinatorTest, WhiteSpaceOnlyChangesNothing) {
    Harness h;
    h.c().update(id(1), QStringLiteral(" \n "), zh, en);
    EXPECT_TRUE(h.c().order().empty());
    h.c().update(id(1), QStringLiteral("one two three"), zh, en);
    h.c().update(id(1), QStringLiteral("\t"), zh, en);
    h.clock->advance(0.2);
    ASSERT_EQ(h.requests.size(), 1u);
    EXPECT_EQ(h.last().text, QStringLiteral("one two three"));
    EXPECT_EQ(h.last().target, en);
    EXPECT_EQ(h.last().address, QStringLiteral("http://127.0.0.1:9000"));
}

TEST_F(LiveTranslationCoordinatorTest, LongTextIsSentAsItsFirst8000Characters) {
    Harness h;
    QString text = QStringLiteral("  ");
    for (int i = 0; i < 3000; ++i) text += QString::fromUtf8("a\u0301\U0001F469\u200D\U0001F4BBz");
    h.c().update(id(1), text, zh, en);
    h.clock->advance(0.2);
    ASSERT_EQ(h.requests.size(), 1u);
    EXPECT_EQ(graphemeCount(h.last().text), 8000);
    EXPECT_EQ(h.last().text, graphemePrefix(text.mid(2), 8000));
}

TEST_F(LiveTranslationCoordinatorTest, OpenTextWaitsClosedTextGoesAtOnce) {
    Harness h;
    h.c().update(id(1), QStringLiteral("ab cd"), zh, en);
    h.clock->advance(1);
    EXPECT_TRUE(h.requests.empty());
    EXPECT_FALSE(h.c().hasPendingWork());
    h.c().update(id(1), QStringLiteral("ab cd ef"), zh, en);
    EXPECT_TRUE(h.c().hasPendingWork());
    h.clock->advance(0.17);
    EXPECT_TRUE(h.requests.empty());
    h.c().update(id(1), QStringLiteral("ab cd ef gh"), zh, en);  // arrives during the wait: goes along
    h.clock->advance(0.02);
    ASSERT_EQ(h.requests.size(), 1u);
    EXPECT_EQ(h.last().text, QStringLiteral("ab cd ef gh"));

    Harness closed;
    closed.c().update(id(2), QStringLiteral("ab"), zh, en);
    closed.c().close(id(2));
    closed.clock->advance(0);
    ASSERT_EQ(closed.requests.size(), 1u);
    EXPECT_EQ(closed.last().text, QStringLiteral("ab"));
}

TEST_F(LiveTranslationCoordinatorTest, SeventhIDSettlesTheOldestAndCancelsItQuietly) {
    Harness h;
    h.sendClosed(1, QStringLiteral("first"));
    ASSERT_EQ(h.requests.size(), 1u);
    for (int n = 2; n <= 6; ++n) h.c().update(id(n), QStringLiteral("text number %1.").arg(n), zh, en);
    EXPECT_EQ(h.c().order().size(), 6u);
    h.c().update(id(7), QStringLiteral("seventh."), zh, en);
    EXPECT_EQ(h.c().order(), (std::vector<QUuid>{id(2), id(3), id(4), id(5), id(6), id(7)}));
    EXPECT_TRUE(h.requests[0]->call->isCancelled());
    h.clock->advance(0.2);
    EXPECT_TRUE(h.errors.empty());
    EXPECT_TRUE(h.requests[0]->streamerGone);
    ASSERT_EQ(h.requests.size(), 2u);
    EXPECT_EQ(h.last().text, QStringLiteral("text number 2."));
    // The settled id is ignored from now on.
    h.c().update(id(1), QStringLiteral("first again"), zh, en);
    EXPECT_EQ(h.c().order().size(), 6u);
}

TEST_F(LiveTranslationCoordinatorTest, UpdateWhileRunningIsSentAfter) {
    Harness h;
    h.sendClosed(1, QStringLiteral("one"));
    h.c().update(id(1), QStringLiteral("one two"), zh, en);
    h.clock->advance(1);
    ASSERT_EQ(h.requests.size(), 1u);
    h.requests[0]->complete(QStringLiteral("eins"));
    h.clock->advance(0);
    ASSERT_EQ(h.requests.size(), 2u);  // closed: no wait
    EXPECT_EQ(h.last().text, QStringLiteral("one two"));
    h.last().complete(QStringLiteral("eins zwei"));
    h.clock->advance(1);
    EXPECT_EQ(h.requests.size(), 2u);
    EXPECT_FALSE(h.c().hasPendingWork());
    EXPECT_EQ(h.translations,
              (std::vector<std::pair<QUuid, QString>>{{id(1), QStringLiteral("eins")},
                                                      {id(1), QStringLiteral("eins zwei")}}));
    EXPECT_TRUE(h.errors.empty());
}

TEST_F(LiveTranslationCoordinatorTest, PartialAcceptance) {
    struct Step {
        const char* text;
        bool final;
        const char* shown;  // the translation afterwards
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int hookCalls;
    } cases[] = {
        {"extends", {{"The", false, "The"}, {"The cat", false, "The cat"}}, 2},
        {"does not extend", {{"The cat", false, "The cat"}, {"A cat", false, "The cat"}}, 1},
        {"final rewrites", {{"The cat", false, "The cat"}, {"A cat sat.", true, "A cat sat."}}, 2},
        {"equal", {{"caf\u00e9", false, "caf\u00e9"}, {"cafe\u0301", false, "caf\u00e9"}}, 1},
        {"empty", {{"The", false, "The"}, {"", false, "The"}, {"", true, "The"}}, 1},
        {"canonical prefix", {{"caf\u00e9", false, "caf\u00e9"}, {"cafe\u0301 au lait", false, "cafe\u0301 au lait"}}, 2},
    };
    for (const Case& c : cases) {
        Harness h;
        h.sendClosed(1, QStringLiteral("le chat"));
        ASSERT_EQ(h.requests.size(), 1u) << c.name;
        for (const Step& step : c.steps) {
            h.last().send(QString::fromUtf8(step.text), step.final);
            h.clock->advance(0);
            ASSERT_FALSE(h.translations.empty()) << c.name;
            EXPECT_EQ(h.translations.back().second, QString::fromUtf8(step.shown)) << c.name;
        }
        EXPECT_EQ(static_cast<int>(h.translations.size()), c.hookCalls) << c.name;
    }
}

TEST_F(LiveTranslationCoordinatorTest, PauseCancelsQuietlyAndResends) {
    Harness h;
    h.sendClosed(1, QStringLiteral("hello"));
    ASSERT_EQ(h.requests.size(), 1u);
    h.c().setPaused(true);
    EXPECT_TRUE(h.requests[0]->call->isCancelled());
    h.clock->advance(1);
    EXPECT_EQ(h.c().runningID(), std::nullopt);
    // Paused with a ready draft: still pending work, but nothing starts.
    EXPECT_TRUE(h.c().hasPendingWork());
    EXPECT_EQ(h.requests.size(), 1u);
    h.c().setPaused(false);
    h.clock->advance(0);
    ASSERT_EQ(h.requests.size(), 2u);
    EXPECT_EQ(h.last().text, QStringLiteral("hello"));
    EXPECT_TRUE(h.errors.empty());
}

TEST_F(LiveTranslationCoordinatorTest, PauseDuringTheWaitStartsNothing) {
    Harness h;
    h.c().update(id(1), QStringLiteral("one two three"), zh, en);
    h.clock->advance(0.1);
    h.c().setPaused(true);
    h.clock->advance(1);
    EXPECT_TRUE(h.requests.empty());
    EXPECT_TRUE(h.errors.empty());
    h.c().setPaused(false);
    h.clock->advance(0.2);
    EXPECT_EQ(h.requests.size(), 1u);
}

TEST_F(LiveTranslationCoordinatorTest, ResetDuringARunLetsTheNewDraftWaitForTheCancelledTask) {
    Harness h;
    h.sendClosed(1, QStringLiteral("hello"));
    h.c().reset();
    EXPECT_TRUE(h.requests[0]->call->isCancelled());
    // Before the cancelled task has ended, a new draft only queues.
    h.c().update(id(2), QStringLiteral("world"), zh, en);
    h.c().close(id(2));
    EXPECT_EQ(h.requests.size(), 1u);
    EXPECT_TRUE(h.c().hasPendingWork());
    h.clock->advance(0);
    h.clock->advance(0);
    ASSERT_EQ(h.requests.size(), 2u);
    EXPECT_EQ(h.last().text, QStringLiteral("world"));
    EXPECT_TRUE(h.errors.empty());
    // The settled ids went with the reset.
    h.c().settle(id(3));
    h.c().reset();
    h.c().update(id(3), QStringLiteral("again."), zh, en);
    EXPECT_EQ(h.c().order(), std::vector<QUuid>{id(3)});
}

TEST_F(LiveTranslationCoordinatorTest, SettlingTheRunningIDDuringAnUpdateHookStopsQuietly) {
    Harness h;
    h.coordinator->setOnTranslation([&h](const QUuid& utterance, const QString&) { h.c().settle(utterance); });
    h.sendClosed(1, QStringLiteral("hello"));
    h.last().send(QStringLiteral("Hal"));
    h.last().send(QStringLiteral("Hallo"));
    h.clock->advance(0);
    EXPECT_TRUE(h.requests[0]->call->isCancelled());
    EXPECT_EQ(h.c().runningID(), std::nullopt);
    EXPECT_TRUE(h.errors.empty());
}

TEST_F(LiveTranslationCoordinatorTest, FailuresReportOnceAndAreNotResent) {
    enum class How { error, noFinal, refusedAddress };
    for (How how : {How::error, How::noFinal, How::refusedAddress}) {
        Harness h;
        h.refuseAddress = how == How::refusedAddress;
        h.sendClosed(1, QStringLiteral("hello"));
        if (how == How::error) {
            h.last().send(QStringLiteral("Hal"));
            h.last().fail();
        } else if (how == How::noFinal) {
            h.last().send(QStringLiteral("Hal"));
            h.last().ended(nullptr);
        }
        h.clock->advance(10);
        EXPECT_EQ(h.errors, std::vector<QString>{failed}) << int(how);
        EXPECT_EQ(h.requests.size(), how == How::refusedAddress ? 0u : 1u) << int(how);
        EXPECT_FALSE(h.c().hasPendingWork()) << int(how);
        if (how != How::refusedAddress) {
            EXPECT_TRUE(h.requests[0]->streamerGone);
        }
    }
    EXPECT_EQ(failed, QStringLiteral("Live translation failed."));
}

TEST_F(LiveTranslationCoordinatorTest, RefusingPreflightBacksOffAndReportsOncePerText) {
    Harness h;
    int tries = 0;
    h.coordinator->setAuthorize([&tries]() -> QCoro::Task<HookOutcome> {
        ++tries;
        co_return HookFailure{false, QStringLiteral("busy")};
    });
    h.c().update(id(1), QStringLiteral("hello"), zh, en);
    h.c().close(id(1));
    for (int step = 0; step < 100; ++step) h.clock->advance(0.1);
    // Tries at 0, 1, 3 and 7 s: the waits double from 1 s.
    EXPECT_EQ(tries, 4);
    EXPECT_EQ(h.errors, std::vector<QString>{failed});
    EXPECT_TRUE(h.requests.empty());
    // A new text is reported once more, still with the longer wait.
    h.c().update(id(1), QStringLiteral("hello there"), zh, en);
    for (int step = 0; step < 200; ++step) h.clock->advance(0.1);
    EXPECT_EQ(h.errors.size(), 2u);
    EXPECT_LE(tries, 6);
    for (int step = 0; step < 100; ++step) h.clock->advance(1);
    EXPECT_LE(tries, 10);  // never faster than one try in 30 s once grown
}

TEST_F(LiveTranslationCoordinatorTest, PreflightThatRecoversResetsTheWait) {
    Harness h;
    bool refuse = true;
    int tries = 0;
    h.coordinator->setAuthorize([&]() -> QCoro::Task<HookOutcome> {
        ++tries;
        if (refuse) co_return HookFailure{true, {}};
        co_return std::nullopt;
    });
    h.sendClosed(1, QStringLiteral("hello"));
    EXPECT_EQ(tries, 1);
    EXPECT_TRUE(h.errors.empty());  // a cancelled hook is not a failure to tell about
    refuse = false;
    h.clock->advance(1);
    ASSERT_EQ(h.requests.size(), 1u);
    h.last().complete(QStringLiteral("hallo"));
    h.clock->advance(0);
    h.c().update(id(2), QStringLiteral("world"), zh, en);
    h.c().close(id(2));
    h.clock->advance(0);
    EXPECT_EQ(h.requests.size(), 2u);
}

TEST_F(LiveTranslationCoordinatorTest, DestroyingTheCoordinatorMidRequestLeavesNothingBehind) {
    Harness h;
    h.sendClosed(1, QStringLiteral("hello"));
    auto request = h.requests[0];
    h.coordinator.reset();
    EXPECT_TRUE(request->call->isCancelled());
    request->send(QStringLiteral("late"));
    h.clock->advance(1);
    EXPECT_TRUE(request->streamerGone);
    EXPECT_TRUE(h.translations.empty());
    EXPECT_TRUE(h.errors.empty());
}

}  // namespace
