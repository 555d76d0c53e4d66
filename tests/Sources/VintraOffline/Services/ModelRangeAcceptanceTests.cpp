// ctest-label: models
// The response rules of one ranged request, the progress throttle and the rate meter, without a network.
#include <gtest/gtest.h>

#include "Services/DownloadRateMeter.h"
#include "Services/ModelRangeAcceptance.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

CommerceError notTheRange() {
    return CommerceError::message(L10n::t(QStringLiteral("ui.70ccece7de75d443")));
}

struct FakeSteady {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    DownloadRateMeter::Clock clock() {
        return [this] { return now; };
    }
    void advance(double seconds) {
        now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    }
};

}  // namespace

TEST(ModelRangeAcceptanceTest, JudgesTheResponseHead) {
    struct Case {
        const char* what;
        ModelRange range;
        RangeResponseHead head;
        std::optional<CommerceError> refusal;
    };
    const ModelRange first{0, 1024, 4096};
    const ModelRange whole{0, 4096, 4096};
    const ModelRange later{1024, 1024, 4096};
    const QString firstRange = QStringLiteral("bytes 0-1023/4096");
    const std::vector<Case> cases{
        {"exact 206", first, {206, firstRange, 1024, std::nullopt}, std::nullopt},
        {"206 of a longer file", first, {206, QStringLiteral("bytes 0-1023/4097"), 1024, std::nullopt}, notTheRange()},
        {"206 without Content-Range", first, {206, std::nullopt, 1024, std::nullopt}, notTheRange()},
        {"206 with spaces", first, {206, QStringLiteral("bytes 0-1023/4096 "), 1024, std::nullopt}, notTheRange()},
        {"200 for the whole file", whole, {200, std::nullopt, 4096, std::nullopt}, std::nullopt},
        {"200 for a part", first, {200, std::nullopt, 1024, std::nullopt}, notTheRange()},
        {"200 at an offset", later, {200, QStringLiteral("bytes 1024-2047/4096"), 1024, std::nullopt}, notTheRange()},
        {"206 at an offset", later, {206, QStringLiteral("bytes 1024-2047/4096"), std::nullopt, std::nullopt}, std::nullopt},
        {"302", first, {302, std::nullopt, 0, std::nullopt}, notTheRange()},
        {"429", first, {429, std::nullopt, 0, std::nullopt}, notTheRange()},
        {"503", first, {503, std::nullopt, 0, std::nullopt}, notTheRange()},
        {"403", first, {403, std::nullopt, 0, std::nullopt},
         CommerceError::service(403, L10n::t(QStringLiteral("ui.3e078704ee5499d9")))},
        {"gzip", first, {206, firstRange, 1024, QStringLiteral("gzip")}, notTheRange()},
        {"identity", first, {206, firstRange, 1024, QStringLiteral("identity")}, std::nullopt},
        {"announced length", first, {206, firstRange, 1025, std::nullopt}, notTheRange()},
        {"not HTTP", first, {0, std::nullopt, std::nullopt, std::nullopt}, CommerceError::invalidResponse()},
    };
    for (const Case& c : cases) {
        ModelRangeAcceptance acceptance(c.range);
        EXPECT_EQ(acceptance.respond(c.head), !c.refusal) << c.what;
        EXPECT_EQ(acceptance.failure(), c.refusal) << c.what;
        // A refused response writes nothing.
        if (c.refusal) EXPECT_FALSE(acceptance.admit(1)) << c.what;
    }
}

TEST(ModelRangeAcceptanceTest, BodyMustBeExactlyTheCount) {
    const ModelRange range{0, 10, 10};
    const RangeResponseHead head{206, QStringLiteral("bytes 0-9/10"), std::nullopt, std::nullopt};
    {
        ModelRangeAcceptance acceptance(range);
        acceptance.respond(head);
        ASSERT_TRUE(acceptance.admit(6));
        acceptance.written(6);
        EXPECT_FALSE(acceptance.admit(5));  // one byte too many: nothing of the block is written
        EXPECT_EQ(acceptance.received(), 6);
        EXPECT_EQ(acceptance.outcome(true), CommerceError::invalidResponse());
    }
    {
        ModelRangeAcceptance acceptance(range);
        acceptance.respond(head);
        acceptance.admit(9);
        acceptance.written(9);
        EXPECT_EQ(acceptance.outcome(false), CommerceError::invalidResponse());  // short
        EXPECT_EQ(acceptance.outcome(true), CommerceError::network());           // cut by the transport
        acceptance.admit(1);
        acceptance.written(1);
        EXPECT_EQ(acceptance.outcome(false), std::nullopt);
        EXPECT_EQ(acceptance.outcome(true), CommerceError::network());  // every byte, then a reset
    }
    {
        ModelRangeAcceptance acceptance(range);
        acceptance.respond(head);
        acceptance.writeFailed();
        EXPECT_FALSE(acceptance.admit(1));
        EXPECT_EQ(acceptance.outcome(true), CommerceError::message(L10n::t(QStringLiteral("ui.6c1ac9626e214c4c"))));
    }
    ModelRangeAcceptance unanswered(range);
    EXPECT_EQ(unanswered.outcome(false), CommerceError::invalidResponse());
}

TEST(ModelRangeAcceptanceTest, RequestHeaderNamesTheRange) {
    EXPECT_EQ((ModelRange{5, 10, 100}).requestHeader(), QByteArray("bytes=5-14"));
}

TEST(ProgressThrottleTest, TenBlocksWithinATenthOfASecondReportOnce) {
    FakeSteady steady;
    ProgressThrottle throttle(steady.clock());
    int reports = 0;
    for (int block = 0; block < 10; ++block) {
        if (throttle.due()) ++reports;
        steady.advance(0.01);
    }
    EXPECT_EQ(reports, 1);  // with the final, unthrottled report: two callbacks
    steady.advance(0.15);
    EXPECT_TRUE(throttle.due());
}

TEST(DownloadRateMeterTest, CountsOnlyBytesThatArrived) {
    FakeSteady steady;
    DownloadRateMeter meter(steady.clock());
    meter.begin(QStringLiteral("d/a"), 0);
    steady.advance(0.1);
    EXPECT_DOUBLE_EQ(meter.record(QStringLiteral("d/a"), 1000), 2000.0);  // floor of half a second
    steady.advance(1.9);
    EXPECT_DOUBLE_EQ(meter.record(QStringLiteral("d/a"), 1000), 500.0);
    EXPECT_DOUBLE_EQ(meter.record(QStringLiteral("d/unknown"), 50000), 500.0);  // never begun: counts nothing
    EXPECT_DOUBLE_EQ(meter.record(QStringLiteral("d/a"), 10), 500.0);            // went back: nothing
    EXPECT_DOUBLE_EQ(meter.record(QStringLiteral("d/a"), 1010), 1000.0);
}
