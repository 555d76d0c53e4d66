// ctest-label: asr
// Ingress cohorts: arrivals meet in groups of the largest size a member expects, incomplete groups close
// at the first member's deadline, and the environment switches parse strictly.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "korvel/asr/ingress_batch_coordinator.h"

namespace {

using korvel::asr::BatchingConfig;
using korvel::asr::IngressBatchCoordinator;

BatchingConfig cohorts(int max_group, int wait_us, bool enabled = true) {
    BatchingConfig b;
    b.enabled = enabled;
    b.max_batch = max_group;
    b.cohort_wait_us = wait_us;
    return b;
}

// Clears both switches for one test and restores nothing else: tests that set them do so themselves.
class IngressCohorts : public ::testing::Test {
  protected:
    void SetUp() override {
        ::unsetenv("KORVEL_INGRESS_COHORT");
        ::unsetenv("KORVEL_INGRESS_COHORT_US");
    }
    void TearDown() override { SetUp(); }
};

TEST_F(IngressCohorts, ThreeOfThreeActiveMeetAndAllReturnThreeWhenTheThirdArrives) {
    // A 10 s wait: only the third arrival can release the group in the test's time.
    IngressBatchCoordinator c(cohorts(4, 10'000'000));
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::future<int>> members;
    for (int i = 0; i < 3; ++i) members.push_back(std::async(std::launch::async, [&c] { return c.arrive(3); }));
    for (auto& m : members) EXPECT_EQ(m.get(), 3);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(9));
}

TEST_F(IngressCohorts, AMemberThatExpectsMoreKeepsTheGroupOpenForThem) {
    // The first member expects two; the next two expect three, and all three meet whatever the order.
    IngressBatchCoordinator c(cohorts(4, 10'000'000));
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::future<int>> members;
    members.push_back(std::async(std::launch::async, [&c] { return c.arrive(2); }));
    for (int i = 0; i < 2; ++i) members.push_back(std::async(std::launch::async, [&c] { return c.arrive(3); }));
    for (auto& m : members) EXPECT_EQ(m.get(), 3);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(9));
}

TEST_F(IngressCohorts, AStreamCountsEveryStreamOfItsPeriodWhateverOrderTheyPushIn) {
    // No wait: pushes never block, and only the counts are looked at.
    IngressBatchCoordinator c(cohorts(4, 0));
    const auto a = c.open_stream(), b = c.open_stream(), s = c.open_stream();
    EXPECT_EQ(c.expected_at_next_push(a), 1);  // nobody has pushed yet
    for (auto id : {a, b, s}) c.arrive_stream(id);
    // The order turns round: the stream that pushed last before now pushes first, and still counts all.
    for (auto id : {s, b, a}) {
        EXPECT_EQ(c.expected_at_next_push(id), 3) << id;
        c.arrive_stream(id);
    }
    for (auto id : {b, s, a}) {
        EXPECT_EQ(c.expected_at_next_push(id), 3) << id;
        c.arrive_stream(id);
    }
    // `s` falls silent: two periods later the others no longer count it.
    for (int round = 0; round < 2; ++round)
        for (auto id : {a, b}) c.arrive_stream(id);
    EXPECT_EQ(c.expected_at_next_push(a), 2);
    EXPECT_EQ(c.expected_at_next_push(b), 2);
    c.close_stream(b);
    EXPECT_EQ(c.expected_at_next_push(a), 1);
    EXPECT_THROW(c.expected_at_next_push(b), std::logic_error);
}

TEST_F(IngressCohorts, SmallCasesTable) {
    struct Row {
        const char* what;
        BatchingConfig batching;
        int active;
        int expected;
    };
    const Row rows[] = {
        {"one arrival of three active, 20 ms wait: closes alone at its deadline", cohorts(4, 20'000), 3, 1},
        {"wait 0: every arrival is its own cohort", cohorts(4, 0), 3, 1},
        {"disabled", cohorts(4, 20'000, false), 3, 0},
        {"a single active request never waits", cohorts(4, 10'000'000), 1, 1},
        {"max batch below 2 makes groups of one", cohorts(1, 10'000'000), 5, 1},
    };
    for (const Row& r : rows) {
        IngressBatchCoordinator c(r.batching);
        EXPECT_EQ(c.arrive(r.active), r.expected) << r.what;
    }
}

TEST_F(IngressCohorts, AGroupClosedAtItsSizeLeavesTheNextArrivalsANewGroup) {
    IngressBatchCoordinator c(cohorts(2, 10'000'000));
    for (int round = 0; round < 3; ++round) {
        auto a = std::async(std::launch::async, [&c] { return c.arrive(8); });
        auto b = std::async(std::launch::async, [&c] { return c.arrive(8); });
        EXPECT_EQ(a.get(), 2);
        EXPECT_EQ(b.get(), 2);
    }
}

TEST_F(IngressCohorts, SwitchesParseStrictly) {
    struct Row {
        const char* cohort;
        const char* wait;
        bool enabled;
        int wait_us;
    };
    // Configured: enabled, 20000 us.
    const Row rows[] = {
        {"abc", nullptr, true, 20000},    {"0", nullptr, false, 20000},        {"5", nullptr, true, 20000},
        {"-0", nullptr, false, 20000},    {"", nullptr, true, 20000},          {"1x", nullptr, true, 20000},
        {nullptr, "-7", true, 0},         {nullptr, "99999999999", true, 20000}, {nullptr, "250", true, 250},
        {nullptr, "12.5", true, 20000},   {"99999999999", nullptr, true, 20000}, {nullptr, "-", true, 20000},
    };
    for (const Row& r : rows) {
        SetUp();
        if (r.cohort) ::setenv("KORVEL_INGRESS_COHORT", r.cohort, 1);
        if (r.wait) ::setenv("KORVEL_INGRESS_COHORT_US", r.wait, 1);
        IngressBatchCoordinator c(cohorts(4, 20000));
        const std::string what = std::string(r.cohort ? r.cohort : "-") + " / " + (r.wait ? r.wait : "-");
        EXPECT_EQ(c.enabled(), r.enabled) << what;
        EXPECT_EQ(c.wait_us(), r.wait_us) << what;
    }
    // No value switches cohorts on.
    SetUp();
    ::setenv("KORVEL_INGRESS_COHORT", "1", 1);
    IngressBatchCoordinator off(cohorts(4, 20000, false));
    EXPECT_FALSE(off.enabled());
    EXPECT_EQ(off.arrive(3), 0);
}

}  // namespace
