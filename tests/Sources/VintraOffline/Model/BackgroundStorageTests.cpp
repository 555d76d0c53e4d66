// ctest-label: app-model
#include <gtest/gtest.h>

#include <QThread>

#include <future>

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

TEST(BackgroundStorage, SegmentFilesRoundTrip) {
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

// A caption's segment is written and read back while a library write (a large library's encode and
// fsync) is still running: the segment files have their own worker.
TEST(BackgroundStorage, SegmentFilesDoNotWaitForALibraryWrite) {
    ModelHarness h;
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    BackgroundStorage::Seams seams;
    seams.beforeLibraryWrite = [released] { released.wait(); };
    BackgroundStorage storage(h.directory, seams);
    // Opens the gate however the test ends, before the storage's destructor waits for the write.
    struct Opener {
        std::shared_ptr<std::promise<void>> gate;
        bool opened = false;
        void open() {
            if (!opened) gate->set_value();
            opened = true;
        }
        ~Opener() { open(); }
    } opener{release};
    bool saved = false;
    auto save = [](BackgroundStorage& s, bool& done) -> QCoro::Task<> {
        const BackgroundStorage::Outcome outcome = co_await s.saveLibrary(Library(), false);
        EXPECT_TRUE(outcome.ok) << outcome.error.toStdString();
        done = true;
    };
    auto saving = save(storage, saved);

    const QUuid id = QUuid::createUuid();
    const BackgroundStorage::SegmentWrite written =
        await(h, storage.writeSegment(id, std::vector<float>(1600, 0.25f)));
    ASSERT_TRUE(written.fileName.has_value()) << written.error.toStdString();
    EXPECT_TRUE(await(h, storage.readSegment(*written.fileName, 1 << 20)).has_value());
    EXPECT_FALSE(saved);

    opener.open();
    EXPECT_TRUE(runUntil(*h.clock, [&] { return saved; }));
}

}  // namespace
