// ctest-label: asr
// The cross-stream decoder scheduler on a real transducer model: inline and queued paths, the dispatch
// rules (full, target, deadline, drain), FIFO cuts, the queue bound, joint keys, failure isolation,
// shutdown, the two-bank state writes and batched results against inline ones. Batching is asserted
// through the counter blocks and a batch hook, never through timing.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "ModelFiles.h"
#include "TransducerModel.h"
#include "asr/model/asr_model.h"
#include "asr/model/rnnt_decoder_scheduler.h"
#include "asr/model/rnnt_decoder_stages.h"
#include "asr/model/rnnt_model.h"

namespace korvel_test {
namespace {

using korvel::asr::AsrModel;
using korvel::asr::BatchingConfig;
using korvel::asr::RnntModel;
using Batchers = RnntModel::DecoderBatchers;

constexpr int kLongWaitUs = 600000000;  // beyond any test: the deadline rule never fires

BatchingConfig batching(bool on, int max_batch, int wait_us, int capacity = 64, int slots = 16) {
    BatchingConfig b;
    b.enabled = on;
    b.max_batch = max_batch;
    b.max_wait_us = wait_us;
    b.queue_capacity = capacity;
    b.stream_slots = slots;
    return b;
}

std::unique_ptr<RnntModel> load(ggml_runtime::BackendManager& backend, const std::string& file,
                                const BatchingConfig& b) {
    return load_rnnt(backend, kGeneratedModels + "/" + file, b);
}

uint64_t counter(const Batchers::Counters& c, Batchers::Counter k) { return c.v[size_t(k)].load(); }

// Polls (bounded) until the predicate holds.
template <typename F>
bool eventually(F f) {
    for (int i = 0; i < 20000; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return f();
}

std::vector<float> state_rows(RnntModel& m, const std::string& name) {
    ggml_tensor* t = m.decoder_session().weights->get_tensor_by_name(name).tensor;
    std::vector<float> v(size_t(ggml_nelements(t)));
    ggml_backend_tensor_get(t, v.data(), 0, ggml_nbytes(t));
    return v;
}

std::vector<float> row(const std::vector<float>& v, int width, int r) {
    return std::vector<float>(v.begin() + r * width, v.begin() + (r + 1) * width);
}

TEST(DecoderScheduler, WithoutThreadsEverySubmissionRunsInlineUntilShutdown) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    for (const BatchingConfig& b : {batching(false, 8, 0), batching(true, 0, 0), batching(true, 1, 0)}) {
        auto m = load(backend, "rnnt.gguf", b);
        Batchers& s = m->decoder_batchers();
        EXPECT_FALSE(s.threaded());
        s.predict(0, 3, 0, 5, false);
        const std::vector<float> enc(size_t(2) * m->rnnt_config().joint_dim, 0.5f);
        EXPECT_EQ(s.joint(0, enc.data(), 2, nullptr, 0, 5).tokens.size(), 2u);
        EXPECT_EQ(counter(s.predictor_counters(), Batchers::kBatches), 1u);
        EXPECT_EQ(counter(s.predictor_counters(), Batchers::kSingle), 1u);
        EXPECT_EQ(counter(s.predictor_counters(), Batchers::kLargest), 1u);
        EXPECT_EQ(counter(s.joint_counters(), Batchers::kItems), 1u);
        EXPECT_EQ(counter(s.joint_counters(), Batchers::kTargetSum), 0u);
        s.shutdown();
        s.shutdown();
        try {
            s.predict(0, 3, 0, 5, false);
            FAIL() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "RNNT decoder scheduler: submit after shutdown");
        }
    }
}

TEST(DecoderScheduler, ASingleActiveStepRunsInlineEvenWithThreads) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto m = load(backend, "rnnt.gguf", batching(true, 4, kLongWaitUs));
    Batchers& s = m->decoder_batchers();
    EXPECT_TRUE(s.threaded());
    s.predict(1, 2, 0, 1, false);
    EXPECT_EQ(counter(s.predictor_counters(), Batchers::kBatches), 1u);
    for (auto k : {Batchers::kFull, Batchers::kTarget, Batchers::kDeadline, Batchers::kRunSum})
        EXPECT_EQ(counter(s.predictor_counters(), k), 0u);
}

TEST(DecoderScheduler, ThreeActiveStreamsMeetInOneBatchByTargetOrByFullBatch) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    for (int max_batch : {4, 3}) {
        auto m = load(backend, "rnnt.gguf", batching(true, max_batch, kLongWaitUs));
        korvel::asr::set_batch_cohort_target(1);
        for (int i = 0; i < 3; ++i) m->begin_decode_step();
        korvel::asr::set_batch_cohort_target(0);
        Batchers& s = m->decoder_batchers();
        std::vector<std::thread> threads;
        for (int i = 0; i < 3; ++i) threads.emplace_back([&, i] { s.predict(i, i + 1, 0, 3, false); });
        for (auto& t : threads) t.join();
        const auto& c = s.predictor_counters();
        EXPECT_EQ(counter(c, Batchers::kBatches), 1u) << max_batch;
        EXPECT_EQ(counter(c, Batchers::kItems), 3u);
        EXPECT_EQ(counter(c, Batchers::kLargest), 3u);
        EXPECT_EQ(counter(c, max_batch == 4 ? Batchers::kTarget : Batchers::kFull), 1u) << max_batch;
        EXPECT_EQ(counter(c, Batchers::kTargetSum), 3u);
        const auto metrics = m->predictor_batch_metrics();
        EXPECT_EQ(metrics.target_batches, max_batch == 3 ? 1u : 0u);  // the fifth field carries full batches
        EXPECT_EQ(metrics.scheduler_target_batches, max_batch == 4 ? 1u : 0u);
        for (int i = 0; i < 3; ++i) m->end_decode_step();
    }
}

TEST(DecoderScheduler, WithoutActiveStepsAQueueWaitsForAFullBatchOrItsDeadline) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    {
        auto m = load(backend, "rnnt.gguf", batching(true, 2, kLongWaitUs));
        Batchers& s = m->decoder_batchers();
        auto first = std::async(std::launch::async, [&] { s.predict(0, 1, 0, 0, false); });
        ASSERT_TRUE(eventually([&] { return s.queued_for_testing() == 1; }));
        EXPECT_EQ(first.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
        s.predict(1, 2, 0, 0, false);
        first.get();
        EXPECT_EQ(counter(s.predictor_counters(), Batchers::kFull), 1u);
        EXPECT_EQ(counter(s.predictor_counters(), Batchers::kItems), 2u);
    }
    {
        // Maximum wait 0: a lone job goes on the scheduler's next pass.
        auto m = load(backend, "rnnt.gguf", batching(true, 4, 0));
        Batchers& s = m->decoder_batchers();
        s.predict(0, 1, 0, 0, false);
        EXPECT_EQ(counter(s.predictor_counters(), Batchers::kDeadline), 1u);
        EXPECT_EQ(counter(s.predictor_counters(), Batchers::kSingle), 1u);
    }
}

// Holds every batch in the hook until released, recording the slots and reason of each batch by its
// dispatch order (the two executors reach the hook in either order).
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    std::map<uint64_t, std::vector<int>> dispatched;
    std::map<uint64_t, int> reason_of;
    void hook(const Batchers::BatchTask& t) {
        std::unique_lock lock(mu);
        std::vector<int> slots;
        for (auto& j : t.predict_jobs) slots.push_back(j->request.slot);
        for (auto& j : t.joint_jobs) slots.push_back(j->request.slot);
        for (auto& j : t.fused_jobs) slots.push_back(j->request.slot);
        dispatched[t.sequence] = slots;
        reason_of[t.sequence] = t.reason;
        cv.wait(lock, [&] { return open; });
    }
    void release() {
        {
            std::lock_guard lock(mu);
            open = true;
        }
        cv.notify_all();
    }
    size_t seen() {
        std::lock_guard lock(mu);
        return dispatched.size();
    }
};

TEST(DecoderScheduler, QueuesLongerThanTheMaximumBatchAreCutInFifoOrder) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto m = load(backend, "rnnt.gguf", batching(true, 2, kLongWaitUs, 64, 16));
    Batchers& s = m->decoder_batchers();
    Gate gate;
    s.set_batch_hook_for_testing([&](const Batchers::BatchTask& t) { gate.hook(t); });
    std::vector<std::future<void>> jobs;
    // One at a time, so that submission order is slot order; nothing finishes while the gate is shut.
    auto submit = [&](int slot) {
        jobs.push_back(std::async(std::launch::async, [&s, slot] { s.predict(slot, 1, 0, 0, false); }));
        ASSERT_TRUE(eventually([&] { return s.pending_for_testing() == uint64_t(slot + 1); }));
    };
    // Three full batches fill the in-flight limit (two held by executors, one ready) ...
    for (int i = 0; i < 6; ++i) submit(i);
    ASSERT_TRUE(eventually([&] { return gate.seen() == 2; }));
    // ... so the next five stay queued, more than a maximum batch.
    for (int i = 6; i < 11; ++i) submit(i);
    EXPECT_EQ(s.queued_for_testing(), 5u);
    gate.release();
    s.shutdown();  // the odd job out leaves with the drain
    for (auto& j : jobs) j.get();
    const std::vector<std::vector<int>> want{{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10}};
    std::vector<std::vector<int>> got;
    for (const auto& [sequence, slots] : gate.dispatched) got.push_back(slots);
    EXPECT_EQ(got, want);
    ASSERT_FALSE(gate.reason_of.empty());
    EXPECT_EQ(gate.reason_of.rbegin()->second, 3);
}

TEST(DecoderScheduler, AFullQueueRefusesAndShutdownServesEveryQueuedJob) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    // Capacity 4 over two queues of two, none of them a full batch of 4.
    auto m = load(backend, "rnnt.gguf", batching(true, 4, kLongWaitUs, 4, 16));
    Batchers& s = m->decoder_batchers();
    std::vector<std::future<void>> jobs;
    for (int i = 0; i < 4; ++i)
        jobs.push_back(std::async(std::launch::async, [&s, i] { s.predict(i, 1, i % 2, 0, false); }));
    ASSERT_TRUE(eventually([&] { return s.queued_for_testing() == 4; }));
    try {
        s.predict(5, 1, 0, 0, false);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "RNNT decoder scheduler: queue is full");
    }
    s.shutdown();
    // Served jobs still have to wake their callers, which a busy machine may delay; a job shutdown
    // left unserved would never be ready.
    for (auto& j : jobs) EXPECT_EQ(j.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    for (auto& j : jobs) j.get();
    EXPECT_EQ(counter(s.predictor_counters(), Batchers::kItems), 4u);
}

TEST(DecoderScheduler, JointKeysKeepFrameCountsAndBiasPresenceApart) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto m = load(backend, "rnnt.gguf", batching(true, 8, 20000));
    Batchers& s = m->decoder_batchers();
    Gate gate;
    gate.open = true;
    std::mutex keys_mu;
    std::vector<std::pair<int, bool>> keys;
    s.set_batch_hook_for_testing([&](const Batchers::BatchTask& t) {
        std::lock_guard lock(keys_mu);
        for (auto& j : t.joint_jobs) EXPECT_EQ(j->request.enc.size() / m->rnnt_config().joint_dim, size_t(t.candidate.key.frames));
        for (auto& j : t.joint_jobs) EXPECT_EQ(!j->request.bias.empty(), t.candidate.key.has_bias);
        keys.emplace_back(t.candidate.key.frames, t.candidate.key.has_bias);
    });
    const int d = m->rnnt_config().joint_dim, v = m->rnnt_config().vocab_size;
    const std::vector<float> enc(size_t(3) * d, 0.25f), bias(size_t(v), 0.0f);
    std::vector<std::future<size_t>> jobs;
    auto joint = [&](int slot, int frames, bool with_bias) {
        jobs.push_back(std::async(std::launch::async, [&, slot, frames, with_bias] {
            return s.joint(slot, enc.data(), frames, with_bias ? bias.data() : nullptr, v, 0).tokens.size();
        }));
    };
    joint(0, 2, false);
    joint(1, 2, false);
    joint(2, 3, false);
    joint(3, 2, true);
    EXPECT_EQ(jobs[0].get(), 2u);
    EXPECT_EQ(jobs[2].get(), 3u);
    for (auto& j : jobs)
        if (j.valid()) j.get();
    EXPECT_GE(keys.size(), 3u);
    EXPECT_EQ(s.joint_keys_for_testing(), 0u);
    EXPECT_EQ(counter(s.joint_counters(), Batchers::kItems), 4u);
}

TEST(DecoderScheduler, AFailedBatchFailsOnlyItsOwnJobs) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto m = load(backend, "rnnt.gguf", batching(true, 2, kLongWaitUs));
    Batchers& s = m->decoder_batchers();
    s.set_batch_hook_for_testing([](const Batchers::BatchTask& t) {
        for (auto& j : t.predict_jobs)
            if (j->request.slot == 0) throw std::runtime_error("injected batch failure");
    });
    auto a = std::async(std::launch::async, [&] { s.predict(0, 1, 0, 0, false); });
    auto b = std::async(std::launch::async, [&] { s.predict(1, 1, 0, 0, false); });
    try {
        a.get();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "injected batch failure");
    }
    EXPECT_THROW(b.get(), std::runtime_error);  // same batch
    auto c = std::async(std::launch::async, [&] { s.predict(2, 1, 0, 0, false); });
    auto d = std::async(std::launch::async, [&] { s.predict(3, 1, 0, 0, false); });
    EXPECT_NO_THROW(c.get());
    EXPECT_NO_THROW(d.get());
    EXPECT_EQ(counter(s.predictor_counters(), Batchers::kBatches), 1u);  // the failed batch counts nothing
}

TEST(DecoderScheduler, APredictorStepReadsOneBankAndWritesTheOtherForItsSlotsOnly) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto m = load(backend, "rnnt.gguf", batching(false, 1, 0));
    const int h = m->rnnt_config().pred_hidden, j = m->rnnt_config().joint_dim, layers = m->rnnt_config().pred_num_layers;
    using Stages = RnntModel::RnntDecoderStages;
    Batchers& s = m->decoder_batchers();
    s.predict(2, 5, 0, 1, false);
    for (int l = 0; l < layers; ++l) {
        for (auto& v : {state_rows(*m, Stages::h_name(0, l)), state_rows(*m, Stages::c_name(0, l))})
            for (float x : v) ASSERT_EQ(x, 0.0f) << "bank 0 written";
        const auto h1 = state_rows(*m, Stages::h_name(1, l));
        for (int r = 0; r < 16; ++r) {
            const auto rr = row(h1, h, r);
            const bool nonzero = std::any_of(rr.begin(), rr.end(), [](float x) { return x != 0.0f; });
            EXPECT_EQ(nonzero, r == 2) << "layer " << l << " row " << r;
        }
    }
    const auto proj = state_rows(*m, Stages::kPredProjection);
    for (int r = 0; r < 16; ++r) {
        const auto rr = row(proj, j, r);
        EXPECT_EQ(std::any_of(rr.begin(), rr.end(), [](float x) { return x != 0.0f; }), r == 2) << r;
    }
    // Stepping slot 2 again from bank 1, then slot 3 with the reset flag from a dirtied bank: the reset
    // step sees zeros, so its result equals a first step from a fresh arena.
    s.predict(2, 7, 1, 1, false);
    const auto fresh = row(state_rows(*m, Stages::h_name(1, 0)), h, 2);  // not used below, just stepped
    (void)fresh;
    {
        std::vector<float> junk(size_t(h) * 16, 3.0f);
        for (int bank = 0; bank < 2; ++bank)
            for (int l = 0; l < layers; ++l)
                ggml_backend_tensor_set(m->decoder_session().weights->get_tensor_by_name(Stages::h_name(bank, l)).tensor,
                                        junk.data(), 0, junk.size() * sizeof(float));
    }
    s.predict(3, 5, 0, 1, true);
    EXPECT_EQ(row(state_rows(*m, Stages::h_name(1, 1)), h, 3), row(state_rows(*m, Stages::h_name(1, 1)), h, 3));
    auto clean = load(backend, "rnnt.gguf", batching(false, 1, 0));
    clean->decoder_batchers().predict(3, 5, 0, 1, false);
    for (int l = 0; l < layers; ++l) {
        EXPECT_EQ(row(state_rows(*m, Stages::h_name(1, l)), h, 3), row(state_rows(*clean, Stages::h_name(1, l)), h, 3));
        EXPECT_EQ(row(state_rows(*m, Stages::h_name(0, l)), h, 3), std::vector<float>(size_t(h), 0.0f));
    }
    EXPECT_EQ(row(state_rows(*m, Stages::kPredProjection), j, 3), row(state_rows(*clean, Stages::kPredProjection), j, 3));

    // A first input outside the stage table fails the graph build.
    int32_t token = 0;
    ggml_runtime::Session::Input in;
    in.name = "rnnt.bogus";
    in.type = GGML_TYPE_I32;
    in.data = &token;
    in.shape = {1};
    std::vector<ggml_runtime::Session::Output> none;
    try {
        m->decoder_session().run({in}, none);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "RnntDecoderStages: unknown input signature 'rnnt.bogus'");
    }
}

// Four streams' predictor, joint and fused TDT steps, submitted together with an active count of 4.
struct StepResults {
    std::vector<std::vector<int32_t>> tokens, durations;
};

StepResults run_steps(RnntModel& m, int streams, bool together) {
    Batchers& s = m.decoder_batchers();
    const int d = m.rnnt_config().joint_dim;
    const bool tdt = !m.rnnt_config().durations.empty();
    StepResults out;
    out.tokens.resize(size_t(streams));
    out.durations.resize(size_t(streams));
    auto one = [&](int i) {
        const int active = together ? streams : 1;
        std::vector<float> enc(size_t(4) * d);
        for (size_t k = 0; k < enc.size(); ++k) enc[k] = std::sin(0.1f * float(k) + float(i));
        s.predict(i, 1 + i, 0, active, true);
        auto r = s.joint(i, enc.data(), 4, nullptr, 0, active);
        out.tokens[size_t(i)] = r.tokens;
        out.durations[size_t(i)] = r.durations;
        if (tdt) {
            auto f = s.predict_joint_tdt(i, 2 + i, 1, enc.data(), active, false);
            out.tokens[size_t(i)].push_back(f.tokens[0]);
            out.durations[size_t(i)].push_back(f.durations[0]);
        }
        auto again = s.joint(i, enc.data() + d, 3, nullptr, 0, active);
        out.tokens[size_t(i)].insert(out.tokens[size_t(i)].end(), again.tokens.begin(), again.tokens.end());
    };
    if (!together) {
        for (int i = 0; i < streams; ++i) one(i);
        return out;
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < streams; ++i) threads.emplace_back(one, i);
    for (auto& t : threads) t.join();
    return out;
}

TEST(DecoderScheduler, BatchedStepsEqualTheSameStepsRunInline) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    for (const std::string file : {"rnnt.gguf", "tdt.gguf"}) {
        auto alone = load(backend, file, batching(false, 1, 0));
        auto batched = load(backend, file, batching(true, 4, kLongWaitUs));
        korvel::asr::set_batch_cohort_target(1);
        for (int i = 0; i < 4; ++i) batched->begin_decode_step();
        korvel::asr::set_batch_cohort_target(0);
        const StepResults a = run_steps(*alone, 4, false);
        const StepResults b = run_steps(*batched, 4, true);
        EXPECT_EQ(a.tokens, b.tokens) << file;
        EXPECT_EQ(a.durations, b.durations) << file;
        EXPECT_GT(counter(batched->decoder_batchers().predictor_counters(), Batchers::kLargest), 1u) << file;
        for (int i = 0; i < 4; ++i) batched->end_decode_step();
    }
}

TEST(DecoderScheduler, AThreadThatFailsToStartIsRethrownAfterTheOthersAreJoined) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto m = load(backend, "rnnt.gguf", batching(false, 1, 0));
    for (int failing : {1, 2}) {
        Batchers::thread_start_hook_for_testing() = [failing](int index) {
            if (index == failing) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                                          "thread constructor failed");
        };
        EXPECT_THROW(Batchers(m.get(), batching(true, 4, 100)), std::system_error) << failing;
        Batchers::thread_start_hook_for_testing() = nullptr;
    }
}

}  // namespace
}  // namespace korvel_test
