#include "ZuvuruvUdar/RecordingTimeline.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

Transcript at(double createdUnixSeconds, double duration, const char* file = "r1.wav",
              std::optional<double> recordingOffset = std::nullopt) {
    Transcript record = Transcript::create("s", "t", 0, duration);
    record.createdAt = Instant::fromUnixSeconds(createdUnixSeconds);
    if (file != nullptr) record.recordingFile = QString::fromLatin1(file);
    record.recordingOffset = recordingOffset;
    return record;
}

}  // namespace

TEST(RecordingTimeline, OffsetsFromStoredPositionsOrCreationTimes) {
    const QList<Transcript> records = {at(110, 4),
                                       at(100, 2),
                                       at(130, 5),
                                       at(50, 1, "other.wav"),
                                       at(999, 1, "r1.wav", 12.5),
                                       at(999, 1, "r1.wav", -3),
                                       at(5, 1, nullptr),
                                       at(NAN, 1, "r1.wav", NAN)};
    EXPECT_EQ(RecordingTimeline::offset(records[0], records), 10);
    EXPECT_EQ(RecordingTimeline::offset(records[1], records), 0);
    EXPECT_EQ(RecordingTimeline::offset(records[2], records), 30);
    EXPECT_EQ(RecordingTimeline::offset(records[3], records), 0);  // its own file's origin
    EXPECT_EQ(RecordingTimeline::offset(records[4], records), 12.5);
    EXPECT_EQ(RecordingTimeline::offset(records[5], records), 0);
    EXPECT_EQ(RecordingTimeline::offset(records[6], records), 0);
    EXPECT_EQ(RecordingTimeline::offset(records[7], records), 0);  // NaN everywhere: unknown, not UB

    const QList<Transcript> noFiniteTimes = {at(INFINITY, 1), at(NAN, 1)};
    EXPECT_EQ(RecordingTimeline::offset(noFiniteTimes[0], noFiniteTimes), 0);
}

TEST(RecordingTimeline, RecordUnderThePlayHead) {
    const QList<Transcript> records = {at(100, 2), at(110, 4), at(130, 5), at(100, 100, "other.wav")};
    struct Case {
        double time;
        std::optional<int> index;
    };
    const Case cases[] = {
        {10.4, 1}, {14.0, 1}, {14.01, std::nullopt}, {20, std::nullopt},  {30.5, 2},
        {0, 0},    {2, 0},    {-1, std::nullopt},    {NAN, std::nullopt}, {INFINITY, std::nullopt}};
    for (const Case& c : cases) {
        const auto found = RecordingTimeline::recordID(c.time, "r1.wav", records);
        if (c.index) {
            EXPECT_EQ(found, records[*c.index].id) << c.time;
        } else {
            EXPECT_FALSE(found.has_value()) << c.time;
        }
    }
    EXPECT_FALSE(RecordingTimeline::recordID(1, "", records).has_value());
    EXPECT_FALSE(RecordingTimeline::recordID(1, "missing.wav", records).has_value());
}

TEST(RecordingTimeline, ShortRecordsStayForOneSecondAndLaterRecordsWinTies) {
    const QList<Transcript> records = {at(100, 0.2), at(200, 3, "r1.wav", 50), at(300, 3, "r1.wav", 50),
                                       at(400, NAN, "r1.wav", 80)};
    EXPECT_EQ(RecordingTimeline::recordID(0.9, "r1.wav", records), records[0].id);
    EXPECT_EQ(RecordingTimeline::recordID(1.0, "r1.wav", records), records[0].id);
    EXPECT_FALSE(RecordingTimeline::recordID(1.1, "r1.wav", records).has_value());
    EXPECT_EQ(RecordingTimeline::recordID(51, "r1.wav", records), records[2].id);
    EXPECT_EQ(RecordingTimeline::recordID(81, "r1.wav", records), records[3].id);
    EXPECT_FALSE(RecordingTimeline::recordID(81.5, "r1.wav", records).has_value());
}
