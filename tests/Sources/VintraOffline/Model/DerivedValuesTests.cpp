// ctest-label: app-model
// The running time the live page shows, which follows from the library and the capture together.
#include <gtest/gtest.h>

#include "Model/DerivedValues.h"

namespace {

Lecture recordedFor(double seconds) {
    Lecture lecture = Lecture::create(QStringLiteral("Recorded"));
    lecture.recordedDuration = seconds;
    return lecture;
}

}  // namespace

TEST(DerivedValues, TheCurrentDurationAddsTheRunningCaptureOnlyToTheLectureItWritesInto) {
    const Lecture selected = recordedFor(90);
    const Lecture other = recordedFor(10);
    struct Case {
        const char* what;
        const Lecture* selected;
        std::optional<QUuid> active;
        double expected;
    };
    const Case cases[] = {
        {"the capture writes into the selected lecture", &selected, selected.id, 90 + 12.5},
        {"the capture writes into another lecture", &selected, other.id, 90},
        {"no capture runs", &selected, std::nullopt, 90},
        {"nothing is selected while a capture runs", nullptr, other.id, 0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(DerivedValues::currentDuration(c.selected, c.active, 12.5), c.expected) << c.what;
    }
}
