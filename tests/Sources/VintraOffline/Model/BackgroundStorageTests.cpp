// ctest-label: app-model
#include <gtest/gtest.h>

#include <QThread>

#include "ModelFakes.h"
#include "ZuvuruvUdar/AudioFileNames.h"

namespace {

TEST(BackgroundStorage, JobsRunOneAfterAnotherOffTheCallersThread) {
    ModelHarness h;
    BackgroundStorage storage(h.directory);
    QThread* caller = QThread::currentThread();
    std::vector<int> order;
    std::vector<bool> offThread;
    std::vector<QCoro::Task<int>> tasks;
    for (int n = 0; n < 5; ++n) {
        auto job = [&order, &offThread, caller, n] {
            offThread.push_back(QThread::currentThread() != caller);
            order.push_back(n);
            return n;
        };
        tasks.push_back(storage.run(std::move(job)));
    }
    EXPECT_EQ(await(h, std::move(tasks.back())), 4);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(offThread, std::vector<bool>(5, true));
}

TEST(BackgroundStorage, SegmentFilesRoundTripOnTheSameExecutor) {
    ModelHarness h;
    BackgroundStorage storage(h.directory);
    const QUuid id = QUuid::createUuid();
    const BackgroundStorage::SegmentWrite written =
        await(h, storage.writeSegment(id, std::vector<float>(1600, 0.25f)));
    ASSERT_TRUE(written.fileName.has_value()) << written.error.toStdString();
    EXPECT_EQ(*written.fileName, AudioFileNames::segmentName(id));
    const auto bytes = await(h, storage.readSegment(*written.fileName, 1 << 20));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), 44 + 3200);
    EXPECT_FALSE(await(h, storage.readSegment(QStringLiteral("../library.json"), 1 << 20)).has_value());
    await(h, storage.deleteSegment(*written.fileName));
    EXPECT_FALSE(h.exists(QStringLiteral("Segments/") + *written.fileName));
}

}  // namespace
