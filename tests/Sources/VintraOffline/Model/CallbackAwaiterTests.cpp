// ctest-label: app-model
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include "Model/CallbackAwaiter.h"

namespace {

QCoro::Task<> awaitCallback(std::function<void(std::function<void()>)> start, bool& done) {
    CallbackAwaiter finished(std::move(start));
    co_await finished;
    done = true;
}

TEST(CallbackAwaiter, CarriesOnWhetherTheCallbackRunsAtOnceOrLater) {
    bool immediate = false;
    auto first = awaitCallback([](std::function<void()> callback) { callback(); }, immediate);
    EXPECT_TRUE(immediate);

    std::function<void()> later;
    bool deferred = false;
    auto second =
        awaitCallback([&later](std::function<void()> callback) { later = std::move(callback); }, deferred);
    EXPECT_FALSE(deferred);
    later();
    EXPECT_TRUE(deferred);
}

}  // namespace
