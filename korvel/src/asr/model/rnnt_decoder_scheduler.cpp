#include "asr/model/rnnt_decoder_scheduler.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "asr/model/batch_buckets.h"
#include "asr/model/rnnt_decoder_stages.h"

namespace korvel::asr {

using namespace ggml_runtime;

namespace {

// More tasks than this dispatched and unfinished would only queue behind the two executors.
constexpr uint64_t kMaxTasksInFlight = 3;

Session::Output host_output(int index, void* data, size_t bytes) {
    Session::Output out;
    out.index = index;
    out.data = data;
    out.capacity = bytes;
    return out;
}

template <typename Q>
void append_candidate(std::vector<RnntModel::DecoderBatchers::Candidate>& out, const Q& q, int kind, int bank) {
    if (q.empty()) return;
    RnntModel::DecoderBatchers::Candidate c;
    c.kind = kind;
    c.bank = bank;
    c.queued = q.size();
    c.oldest_ns = q.front()->enqueue_ns;
    out.push_back(c);
}

void raise_max(std::atomic<uint64_t>& largest, uint64_t n) {
    uint64_t seen = largest.load();
    while (seen < n && !largest.compare_exchange_weak(seen, n)) {
    }
}

}  // namespace

std::function<void(int)>& RnntModel::DecoderBatchers::thread_start_hook_for_testing() {
    static std::function<void(int)> hook;
    return hook;
}

RnntModel::DecoderBatchers::DecoderBatchers(RnntModel* model, const BatchingConfig& config)
    : model_(model),
      enabled_(config.enabled),
      max_batch_(config.max_batch < 2 ? 1 : config.max_batch),
      max_wait_ns_(int64_t(std::max(0, config.max_wait_us)) * 1000),
      capacity_(uint64_t(std::max(config.queue_capacity, config.max_batch < 2 ? 1 : config.max_batch))) {
    if (enabled_ && max_batch_ >= 2) start_threads();
}

void RnntModel::DecoderBatchers::start_threads() {
    const auto& hook = thread_start_hook_for_testing();
    try {
        for (int i = 0; i < 2; ++i) {
            if (hook) hook(i);
            executors_.emplace_back([this] { executor_loop(); });
        }
        if (hook) hook(2);
        scheduler_ = std::thread([this] { scheduler_loop(); });
    } catch (...) {
        // Joinable threads left behind would terminate the process when destroyed.
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            executors_stop_ = true;
        }
        work_cv_.notify_all();
        tasks_cv_.notify_all();
        for (std::thread& t : executors_)
            if (t.joinable()) t.join();
        executors_.clear();
        throw;
    }
}

RnntModel::DecoderBatchers::~DecoderBatchers() { shutdown(); }

void RnntModel::DecoderBatchers::shutdown() {
    std::unique_lock submit(submit_lock_);
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
    }
    work_cv_.notify_all();
    if (scheduler_.joinable()) scheduler_.join();
    {
        // Without a scheduler (inline-only) nobody else sets it.
        std::lock_guard lock(mutex_);
        executors_stop_ = true;
    }
    tasks_cv_.notify_all();
    for (std::thread& t : executors_)
        if (t.joinable()) t.join();
    executors_.clear();
}

void RnntModel::DecoderBatchers::notify_decode_step_change() {
    // Taking the mutex orders the change before a scheduler that is about to wait.
    { std::lock_guard lock(mutex_); }
    work_cv_.notify_one();
}

void RnntModel::DecoderBatchers::set_batch_hook_for_testing(BatchHook hook) {
    std::lock_guard lock(mutex_);
    batch_hook_ = std::move(hook);
}

uint64_t RnntModel::DecoderBatchers::queued_for_testing() {
    std::lock_guard lock(mutex_);
    return queued_total_locked();
}

uint64_t RnntModel::DecoderBatchers::pending_for_testing() {
    std::lock_guard lock(mutex_);
    return queued_total_locked() + in_flight_jobs_;
}

size_t RnntModel::DecoderBatchers::joint_keys_for_testing() {
    std::lock_guard lock(mutex_);
    return joint_q_.size();
}

void RnntModel::DecoderBatchers::reject_if_stopping() {
    std::lock_guard lock(mutex_);
    if (stopping_) throw std::runtime_error("RNNT decoder scheduler: submit after shutdown");
}

uint64_t RnntModel::DecoderBatchers::queued_total_locked() const {
    uint64_t n = predict_q_[0].size() + predict_q_[1].size() + fused_q_[0].size() + fused_q_[1].size();
    for (const auto& [key, q] : joint_q_) n += q.size();
    return n;
}

void RnntModel::DecoderBatchers::check_enqueue_locked() {
    if (stopping_) throw std::runtime_error("RNNT decoder scheduler: submit after shutdown");
    if (queued_total_locked() >= capacity_) throw std::runtime_error("RNNT decoder scheduler: queue is full");
}

void RnntModel::DecoderBatchers::record_inline(int kind) {
    Counters& c = counters_[kind];
    c.v[kBatches].fetch_add(1);
    c.v[kItems].fetch_add(1);
    c.v[kSingle].fetch_add(1);
    raise_max(c.v[kLargest], 1);
}

int64_t RnntModel::DecoderBatchers::now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void RnntModel::DecoderBatchers::record_lockstep(int kind, size_t n, int64_t run_ns) {
    Counters& c = counters_[kind];
    c.v[kBatches].fetch_add(1);
    c.v[kItems].fetch_add(n);
    if (n == 1) c.v[kSingle].fetch_add(1);
    raise_max(c.v[kLargest], n);
    c.v[kFull].fetch_add(1);
    c.v[kRunSum].fetch_add(uint64_t(std::max<int64_t>(0, run_ns)));
}

template <typename J>
std::shared_ptr<J> RnntModel::DecoderBatchers::make_job(
    typename std::decay_t<decltype(std::declval<J>().request)> request) {
    auto job = std::make_shared<J>();
    job->request = std::move(request);
    job->enqueue_ns = now_ns();
    return job;
}

void RnntModel::DecoderBatchers::predict(int slot, int token, int bank, int active, bool reset) {
    PredictRequest r{slot, token, reset};
    std::shared_lock submit(submit_lock_);
    if (active == 1 || !scheduler_.joinable()) {
        reject_if_stopping();
        std::vector<PredictRequest> one{r};
        run_predictor(bank, one);
        record_inline(0);
        return;
    }
    submit.unlock();
    auto job = make_job<PredictJob>(r);
    std::future<uint8_t> done = job->promise.get_future();
    {
        std::lock_guard lock(mutex_);
        check_enqueue_locked();
        predict_q_[bank].push_back(std::move(job));
    }
    work_cv_.notify_one();
    done.get();
}

RnntModel::DecoderBatchers::JointResult RnntModel::DecoderBatchers::joint(int slot, const float* enc, int frames,
                                                                          const float* bias, int bias_len,
                                                                          int active) {
    const size_t d = size_t(model_->cfg_.joint_dim);
    JointRequest r;
    r.slot = slot;
    r.enc.assign(enc, enc + size_t(frames) * d);
    if (bias != nullptr) r.bias.assign(bias, bias + bias_len);
    const JointKey key{frames, bias != nullptr};
    std::shared_lock submit(submit_lock_);
    if (active == 1 || !scheduler_.joinable()) {
        reject_if_stopping();
        std::vector<JointRequest> one;
        one.push_back(std::move(r));
        std::vector<JointResult> results = run_joint(key, one);
        record_inline(1);
        return std::move(results.front());
    }
    submit.unlock();
    auto job = make_job<JointJob>(std::move(r));
    std::future<JointResult> done = job->promise.get_future();
    {
        std::lock_guard lock(mutex_);
        check_enqueue_locked();
        joint_q_[key].push_back(std::move(job));
    }
    work_cv_.notify_one();
    return done.get();
}

RnntModel::DecoderBatchers::JointResult RnntModel::DecoderBatchers::predict_joint_tdt(int slot, int token, int bank,
                                                                                      const float* enc_row,
                                                                                      int active, bool reset) {
    TdtFusedRequest r;
    r.slot = slot;
    r.token = token;
    r.reset = reset;
    r.enc.assign(enc_row, enc_row + model_->cfg_.joint_dim);
    std::shared_lock submit(submit_lock_);
    if (active == 1 || !scheduler_.joinable()) {
        reject_if_stopping();
        std::vector<TdtFusedRequest> one;
        one.push_back(std::move(r));
        std::vector<JointResult> results = run_fused_tdt(bank, one);
        record_inline(2);
        return std::move(results.front());
    }
    submit.unlock();
    auto job = make_job<FusedJob>(std::move(r));
    std::future<JointResult> done = job->promise.get_future();
    {
        std::lock_guard lock(mutex_);
        check_enqueue_locked();
        fused_q_[bank].push_back(std::move(job));
    }
    work_cv_.notify_one();
    return done.get();
}

std::vector<RnntModel::DecoderBatchers::Candidate> RnntModel::DecoderBatchers::candidates_locked() const {
    std::vector<Candidate> out;
    append_candidate(out, predict_q_[0], 0, 0);
    append_candidate(out, fused_q_[0], 2, 0);
    append_candidate(out, predict_q_[1], 0, 1);
    append_candidate(out, fused_q_[1], 2, 1);
    for (const auto& [key, q] : joint_q_) {
        append_candidate(out, q, 1, 0);
        out.back().key = key;
    }
    return out;
}

void RnntModel::DecoderBatchers::take_jobs(BatchTask& task, size_t n) {
    const Candidate& c = task.candidate;
    auto take = [n](auto& q, auto& into) {
        for (size_t i = 0; i < n; ++i) {
            into.push_back(std::move(q.front()));
            q.pop_front();
        }
    };
    if (c.kind == 0) {
        take(predict_q_[c.bank], task.predict_jobs);
    } else if (c.kind == 2) {
        take(fused_q_[c.bank], task.fused_jobs);
    } else {
        auto it = joint_q_.find(c.key);
        take(it->second, task.joint_jobs);
        if (it->second.empty()) joint_q_.erase(it);
    }
}

void RnntModel::DecoderBatchers::scheduler_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_cv_.wait(lock, [&] {
            const bool queued = any_queued_locked();
            return (stopping_ && !queued) || (queued && in_flight_tasks_ < kMaxTasksInFlight);
        });
        if (stopping_ && !any_queued_locked()) {
            executors_stop_ = true;
            lock.unlock();
            tasks_cv_.notify_all();
            return;
        }
        const std::vector<Candidate> candidates = candidates_locked();
        const int64_t active = std::max<int64_t>(0, model_->active_steps_.load(std::memory_order_acquire));
        const uint64_t total = queued_total_locked();
        const uint64_t max_batch = uint64_t(max_batch_);

        auto older = [](const Candidate& a, const Candidate& b) { return a.oldest_ns < b.oldest_ns; };
        auto largest = [&] {
            size_t best = 0;
            for (size_t i = 1; i < candidates.size(); ++i) {
                const Candidate& a = candidates[i];
                const Candidate& b = candidates[best];
                if (a.queued > b.queued || (a.queued == b.queued && older(a, b))) best = i;
            }
            return best;
        };
        int reason = -1;
        size_t chosen = 0;
        for (size_t i = 0; i < candidates.size(); ++i) {
            if (candidates[i].queued < max_batch) continue;
            if (reason < 0 || older(candidates[i], candidates[chosen])) chosen = i;
            reason = 0;
        }
        if (reason < 0 && active >= 1 && int64_t(total + in_flight_jobs_) >= active) {
            reason = 1;
            chosen = largest();
        }
        if (reason < 0) {
            size_t oldest = 0;
            for (size_t i = 1; i < candidates.size(); ++i)
                if (older(candidates[i], candidates[oldest])) oldest = i;
            const int64_t deadline = candidates[oldest].oldest_ns + max_wait_ns_;
            if (stopping_) {
                reason = 3;
                chosen = largest();
            } else if (now_ns() >= deadline) {
                reason = 2;
                chosen = oldest;
            } else {
                // Back to the first step: the wait may end with three tasks still in flight.
                work_cv_.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline)));
                continue;
            }
        }

        BatchTask task;
        task.candidate = candidates[chosen];
        task.reason = reason;
        task.sequence = dispatched_++;
        task.target = active;
        task.queued_total = int64_t(total);
        task.available = int64_t(task.candidate.queued);
        const size_t n = size_t(std::min<uint64_t>(task.candidate.queued, max_batch));
        take_jobs(task, n);
        task.oldest_wait_ns = now_ns() - task.candidate.oldest_ns;
        in_flight_jobs_ += n;
        in_flight_tasks_ += 1;
        tasks_.push_back(std::move(task));
        lock.unlock();
        tasks_cv_.notify_one();
        lock.lock();
    }
}

void RnntModel::DecoderBatchers::executor_loop() {
    for (;;) {
        BatchTask task;
        {
            std::unique_lock lock(mutex_);
            tasks_cv_.wait(lock, [&] { return !tasks_.empty() || executors_stop_; });
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        execute_task(task);
    }
}

void RnntModel::DecoderBatchers::finish_task(size_t n) {
    {
        std::lock_guard lock(mutex_);
        in_flight_jobs_ -= n;
        in_flight_tasks_ -= 1;
    }
    work_cv_.notify_one();
}

void RnntModel::DecoderBatchers::execute_task(BatchTask& task) {
    const int kind = task.candidate.kind;
    const size_t n = task.predict_jobs.size() + task.joint_jobs.size() + task.fused_jobs.size();
    bool finished = false;
    try {
        const int64_t start = now_ns();
        BatchHook hook;
        {
            std::lock_guard lock(mutex_);
            hook = batch_hook_;
        }
        if (hook) hook(task);
        std::vector<uint8_t> done;
        std::vector<JointResult> results;
        if (kind == 0) {
            std::vector<PredictRequest> requests;
            for (auto& job : task.predict_jobs) requests.push_back(job->request);
            done = run_predictor(task.candidate.bank, requests);
            if (done.size() != n) throw std::runtime_error("RNNT predictor returned wrong result count");
        } else if (kind == 2) {
            std::vector<TdtFusedRequest> requests;
            for (auto& job : task.fused_jobs) requests.push_back(std::move(job->request));
            results = run_fused_tdt(task.candidate.bank, requests);
            if (results.size() != n) throw std::runtime_error("RNNT fused TDT returned wrong result count");
        } else {
            std::vector<JointRequest> requests;
            for (auto& job : task.joint_jobs) requests.push_back(std::move(job->request));
            results = run_joint(task.candidate.key, requests);
            if (results.size() != n) throw std::runtime_error("RNNT joint returned wrong result count");
        }
        const int64_t end = now_ns();
        Counters& c = counters_[kind];
        c.v[kBatches].fetch_add(1);
        c.v[kItems].fetch_add(n);
        if (n == 1) c.v[kSingle].fetch_add(1);
        raise_max(c.v[kLargest], n);
        if (task.reason == 0) c.v[kFull].fetch_add(1);
        if (task.reason == 1) c.v[kTarget].fetch_add(1);
        if (task.reason == 2) c.v[kDeadline].fetch_add(1);
        c.v[kTargetSum].fetch_add(uint64_t(task.target));
        c.v[kQueuedSum].fetch_add(uint64_t(task.queued_total));
        c.v[kAvailableSum].fetch_add(uint64_t(task.available));
        c.v[kWaitSum].fetch_add(uint64_t(std::max<int64_t>(0, task.oldest_wait_ns)));
        c.v[kRunSum].fetch_add(uint64_t(std::max<int64_t>(0, end - start)));
        finished = true;
        finish_task(n);
        for (auto& job : task.predict_jobs) job->promise.set_value(1);
        for (size_t i = 0; i < task.fused_jobs.size(); ++i) task.fused_jobs[i]->promise.set_value(std::move(results[i]));
        for (size_t i = 0; i < task.joint_jobs.size(); ++i) task.joint_jobs[i]->promise.set_value(std::move(results[i]));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!finished) finish_task(n);
        auto fail = [&](auto& jobs) {
            for (auto& job : jobs) {
                try {
                    job->promise.set_exception(error);
                } catch (const std::future_error&) {
                    // Already satisfied before the failure.
                }
            }
        };
        fail(task.predict_jobs);
        fail(task.joint_jobs);
        fail(task.fused_jobs);
    }
}

size_t RnntModel::DecoderBatchers::padded_rows(size_t n) const {
    const size_t b = power_of_two_bucket(n);
    return b - n <= size_t(model_->scratch_slots_) ? b : n;
}

std::vector<uint8_t> RnntModel::DecoderBatchers::run_predictor(int bank, std::vector<PredictRequest>& requests) {
    const size_t n = requests.size();
    // Padded rows step the scratch slots (one each) with the last request's token; their state is never read.
    const size_t b = padded_rows(n);
    std::vector<int32_t> tokens(b), slots(b);
    std::vector<int> resets;
    for (size_t i = 0; i < b; ++i) {
        const PredictRequest& r = requests[std::min(i, n - 1)];
        tokens[i] = r.token;
        slots[i] = i < n ? r.slot : model_->slot_count_ + int32_t(i - n);
        if (i < n && r.reset) resets.push_back(r.slot);
    }
    if (!resets.empty()) model_->zero_decoder_slots(resets);
    std::vector<Session::Input> inputs{
        host_input("rnnt.predict." + std::to_string(bank), GGML_TYPE_I32, tokens.data(), {int64_t(b)}),
        host_input("rnnt.slot_ids", GGML_TYPE_I32, slots.data(), {int64_t(b)})};
    std::vector<Session::Output> outputs;
    model_->decoder_session_->run(inputs, outputs);
    return std::vector<uint8_t>(n, 1);
}

std::vector<RnntModel::DecoderBatchers::JointResult> RnntModel::DecoderBatchers::run_joint(
    const JointKey& key, std::vector<JointRequest>& requests) {
    const size_t n = requests.size(), f = size_t(key.frames), d = size_t(model_->cfg_.joint_dim);
    const size_t v = size_t(model_->cfg_.vocab_size);
    const bool tdt = !model_->cfg_.durations.empty();
    // The joint only reads the predictor's rows and treats every frame alone: the frames are padded with
    // zeros and the padded items repeat the last request; what they give is dropped.
    const size_t b = padded_rows(n), pf = power_of_two_bucket(f);
    std::vector<float> enc(d * pf * b, 0.0f);
    std::vector<int32_t> slots(b);
    std::vector<float> bias(key.has_bias ? v * b : 0);
    for (size_t i = 0; i < b; ++i) {
        const JointRequest& r = requests[std::min(i, n - 1)];
        std::memcpy(enc.data() + i * pf * d, r.enc.data(), f * d * sizeof(float));
        slots[i] = r.slot;
        if (key.has_bias) std::memcpy(bias.data() + i * v, r.bias.data(), v * sizeof(float));
    }
    std::vector<Session::Input> inputs{
        host_input("rnnt.joint.enc", GGML_TYPE_F32, enc.data(), {int64_t(d), int64_t(pf * b)}),
        host_input("rnnt.slot_ids", GGML_TYPE_I32, slots.data(), {int64_t(b)})};
    if (key.has_bias) {
        inputs.push_back(host_input("rnnt.joint.bias", GGML_TYPE_F32, bias.data(), {int64_t(v), 1, int64_t(b)}));
    }
    std::vector<int32_t> tokens(pf * b), durations(tdt ? pf * b : 0);
    std::vector<Session::Output> outputs{host_output(0, tokens.data(), tokens.size() * sizeof(int32_t))};
    if (tdt) outputs.push_back(host_output(1, durations.data(), durations.size() * sizeof(int32_t)));
    model_->decoder_session_->run(inputs, outputs);
    std::vector<JointResult> results(n);
    for (size_t i = 0; i < n; ++i) {
        results[i].tokens.assign(tokens.begin() + long(i * pf), tokens.begin() + long(i * pf + f));
        if (tdt) results[i].durations.assign(durations.begin() + long(i * pf), durations.begin() + long(i * pf + f));
    }
    return results;
}

std::vector<RnntModel::DecoderBatchers::JointResult> RnntModel::DecoderBatchers::run_fused_tdt(
    int bank, std::vector<TdtFusedRequest>& requests) {
    const size_t n = requests.size(), d = size_t(model_->cfg_.joint_dim);
    std::vector<int32_t> tokens(n), slots(n);
    std::vector<float> enc(d * n);
    std::vector<int> resets;
    for (size_t i = 0; i < n; ++i) {
        tokens[i] = requests[i].token;
        slots[i] = requests[i].slot;
        if (requests[i].reset) resets.push_back(requests[i].slot);
        std::memcpy(enc.data() + i * d, requests[i].enc.data(), d * sizeof(float));
    }
    if (!resets.empty()) model_->zero_decoder_slots(resets);
    std::vector<Session::Input> inputs{
        host_input("rnnt.predict_joint." + std::to_string(bank), GGML_TYPE_I32, tokens.data(), {int64_t(n)}),
        host_input("rnnt.slot_ids", GGML_TYPE_I32, slots.data(), {int64_t(n)}),
        host_input("rnnt.joint.enc", GGML_TYPE_F32, enc.data(), {int64_t(d), int64_t(n)})};
    std::vector<int32_t> out_tokens(n), out_durations(n);
    std::vector<Session::Output> outputs{host_output(0, out_tokens.data(), n * sizeof(int32_t)),
                                         host_output(1, out_durations.data(), n * sizeof(int32_t))};
    model_->decoder_session_->run(inputs, outputs);
    std::vector<JointResult> results(n);
    for (size_t i = 0; i < n; ++i) {
        results[i].tokens = {out_tokens[i]};
        results[i].durations = {out_durations[i]};
    }
    return results;
}

RnntModel::DecoderBatchers::JointResult RnntModel::DecoderBatchers::run_joint_device(
    int slot, const DeviceTensor& enc, int first_frame, int frames, const float* bias, int vocab_size) {
    const int64_t d = model_->cfg_.joint_dim;
    const bool tdt = !model_->cfg_.durations.empty();
    DeviceTensor view = enc;
    view.offset += uint64_t(first_frame) * uint64_t(d) * sizeof(float);
    Session::Input e;
    e.name = "rnnt.joint.enc";
    e.type = GGML_TYPE_F32;
    e.shape = {d, frames};
    e.upload = false;
    e.device = &view;
    int32_t s = slot;
    std::vector<Session::Input> inputs{e, host_input("rnnt.slot_ids", GGML_TYPE_I32, &s, {1})};
    if (bias != nullptr) inputs.push_back(host_input("rnnt.joint.bias", GGML_TYPE_F32, bias, {vocab_size, 1, 1}));
    JointResult r;
    r.tokens.resize(size_t(frames));
    if (tdt) r.durations.resize(size_t(frames));
    std::vector<Session::Output> outputs{host_output(0, r.tokens.data(), r.tokens.size() * sizeof(int32_t))};
    if (tdt) outputs.push_back(host_output(1, r.durations.data(), r.durations.size() * sizeof(int32_t)));
    model_->decoder_session_->run(inputs, outputs);
    return r;
}

RnntModel::DecoderBatchers::JointResult RnntModel::DecoderBatchers::run_fused_rnnt_device(
    int slot, int token, int bank, const DeviceTensor& enc, int first_frame, int frames, const float* bias,
    int vocab_size, bool reset) {
    if (reset) model_->zero_decoder_slots({slot});
    const int64_t d = model_->cfg_.joint_dim;
    DeviceTensor view = enc;
    view.offset += uint64_t(first_frame) * uint64_t(d) * sizeof(float);
    int32_t t = token, s = slot;
    Session::Input e;
    e.name = "rnnt.joint.enc";
    e.type = GGML_TYPE_F32;
    e.shape = {d, frames};
    e.upload = false;
    e.device = &view;
    std::vector<Session::Input> inputs{
        host_input("rnnt.predict_joint_rnnt." + std::to_string(bank), GGML_TYPE_I32, &t, {1}),
        host_input("rnnt.slot_ids", GGML_TYPE_I32, &s, {1}), e};
    if (bias != nullptr) inputs.push_back(host_input("rnnt.joint.bias", GGML_TYPE_F32, bias, {vocab_size, 1, 1}));
    JointResult r;
    r.tokens.resize(size_t(frames));
    std::vector<Session::Output> outputs{host_output(0, r.tokens.data(), r.tokens.size() * sizeof(int32_t))};
    model_->decoder_session_->run(inputs, outputs);
    return r;
}

}  // namespace korvel::asr
