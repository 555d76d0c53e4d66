// Gathers the predictor, joint and fused TDT steps that the decoder threads of many streams submit into
// batches, each run as one graph of the model's decoder session. One scheduler thread chooses batches;
// two executors run them, so a new batch forms while two run. With batching off, a maximum batch below
// 2 or a single stream in its decode step, submissions run inline on the caller's thread.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "asr/model/rnnt_model.h"

namespace korvel::asr {

class RnntModel::DecoderBatchers {
  public:
    struct PredictRequest {
        int32_t slot = 0;
        int32_t token = 0;
        bool reset = false;
    };
    struct JointRequest {
        int32_t slot = 0;
        std::vector<float> enc;   // frames x joint width
        std::vector<float> bias;  // vocabulary, or empty
    };
    struct JointKey {
        int32_t frames = 0;
        bool has_bias = false;
        bool operator<(const JointKey& o) const {
            return frames != o.frames ? frames < o.frames : (!has_bias && o.has_bias);
        }
    };
    struct JointResult {
        std::vector<int32_t> tokens;
        std::vector<int32_t> durations;
    };
    struct TdtFusedRequest {
        int32_t slot = 0;
        int32_t token = 0;
        bool reset = false;
        std::vector<float> enc;  // one frame of joint width
    };
    template <typename Request, typename Result>
    struct Job {
        Request request;
        int64_t enqueue_ns = 0;
        std::promise<Result> promise;
    };
    using PredictJob = Job<PredictRequest, uint8_t>;
    using JointJob = Job<JointRequest, JointResult>;
    using FusedJob = Job<TdtFusedRequest, JointResult>;

    struct Candidate {
        int32_t kind = 0;  // 0 predictor, 1 joint, 2 fused TDT
        int32_t bank = 0;
        JointKey key;
        uint64_t queued = 0;
        int64_t oldest_ns = 0;
    };
    struct BatchTask {
        Candidate candidate;
        int32_t reason = 0;  // 0 full, 1 target reached, 2 deadline, 3 drain
        uint64_t sequence = 0;  // dispatch order: two executors may start their tasks in either order
        int64_t target = 0;
        int64_t queued_total = 0;
        int64_t available = 0;
        int64_t oldest_wait_ns = 0;
        std::vector<std::shared_ptr<PredictJob>> predict_jobs;
        std::vector<std::shared_ptr<JointJob>> joint_jobs;
        std::vector<std::shared_ptr<FusedJob>> fused_jobs;
    };
    // batches, items, single-item batches, largest batch, full, target, deadline batches, sums of
    // targets, queued totals, available counts, oldest waits (ns) and run times (ns).
    struct Counters {
        std::array<std::atomic<uint64_t>, 12> v{};
    };
    enum Counter {
        kBatches, kItems, kSingle, kLargest, kFull, kTarget, kDeadline,
        kTargetSum, kQueuedSum, kAvailableSum, kWaitSum, kRunSum
    };

    DecoderBatchers(RnntModel* model, const BatchingConfig& config);
    ~DecoderBatchers();
    DecoderBatchers(const DecoderBatchers&) = delete;
    DecoderBatchers& operator=(const DecoderBatchers&) = delete;

    void shutdown();
    // Wakes the scheduler after the model's active decode-step count changed.
    void notify_decode_step_change();

    void predict(int slot, int token, int bank, int active, bool reset);
    JointResult joint(int slot, const float* enc, int frames, const float* bias, int bias_len, int active);
    JointResult predict_joint_tdt(int slot, int token, int bank, const float* enc_row, int active, bool reset);

    JointResult run_joint_device(int slot, const ggml_runtime::DeviceTensor& enc, int first_frame, int frames,
                                 const float* bias, int vocab_size);
    JointResult run_fused_rnnt_device(int slot, int token, int bank, const ggml_runtime::DeviceTensor& enc,
                                      int first_frame, int frames, const float* bias, int vocab_size, bool reset);

    // A lockstep step's predictor (kind 0) or joint (kind 1) batch of n rows, counted with the scheduler's.
    void record_lockstep(int kind, size_t n, int64_t run_ns);
    // The monotonic clock every recorded wait and run time is read on (ns).
    static int64_t now_ns();

    const Counters& predictor_counters() const { return counters_[0]; }
    const Counters& joint_counters() const { return counters_[1]; }
    const Counters& fused_counters() const { return counters_[2]; }
    bool threaded() const { return scheduler_.joinable(); }
    int max_batch() const { return max_batch_; }

    // Test seams. The batch hook runs on an executor before each dispatched batch (a throw fails that
    // batch); the thread hook runs before each thread is started, with its index (0, 1 executors, 2
    // the scheduler), and a throw stands for a failed thread start.
    using BatchHook = std::function<void(const BatchTask&)>;
    void set_batch_hook_for_testing(BatchHook hook);
    static std::function<void(int)>& thread_start_hook_for_testing();
    // Jobs waiting in all queues; those plus the jobs of dispatched, unfinished batches; joint keys
    // with a queue entry.
    uint64_t queued_for_testing();
    uint64_t pending_for_testing();
    size_t joint_keys_for_testing();

  private:
    template <typename J>
    std::shared_ptr<J> make_job(typename std::decay_t<decltype(std::declval<J>().request)> request);
    void check_enqueue_locked();
    void reject_if_stopping();
    uint64_t queued_total_locked() const;
    bool any_queued_locked() const { return queued_total_locked() > 0; }
    void scheduler_loop();
    std::vector<Candidate> candidates_locked() const;
    void take_jobs(BatchTask& task, size_t n);
    void executor_loop();
    void execute_task(BatchTask& task);
    void finish_task(size_t n);
    void record_inline(int kind);
    void start_threads();

    // Rows of a batch of n as its graph runs it: a power of two, so that batch sizes and joint frame
    // counts build a few graphs only (every size of every step thrashed the session's graph cache).
    size_t padded_rows(size_t n) const;
    std::vector<uint8_t> run_predictor(int bank, std::vector<PredictRequest>& requests);
    std::vector<JointResult> run_joint(const JointKey& key, std::vector<JointRequest>& requests);
    std::vector<JointResult> run_fused_tdt(int bank, std::vector<TdtFusedRequest>& requests);

    RnntModel* model_;
    bool enabled_;
    int max_batch_;
    int64_t max_wait_ns_;
    uint64_t capacity_;

    std::shared_mutex submit_lock_;
    std::mutex mutex_;
    std::condition_variable work_cv_;
    std::condition_variable tasks_cv_;
    std::deque<std::shared_ptr<PredictJob>> predict_q_[2];
    std::map<JointKey, std::deque<std::shared_ptr<JointJob>>> joint_q_;
    std::deque<std::shared_ptr<FusedJob>> fused_q_[2];
    std::deque<BatchTask> tasks_;
    uint64_t in_flight_jobs_ = 0;
    uint64_t in_flight_tasks_ = 0;
    uint64_t dispatched_ = 0;
    bool stopping_ = false;
    bool executors_stop_ = false;
    std::thread scheduler_;
    std::vector<std::thread> executors_;
    Counters counters_[3];
    BatchHook batch_hook_;

    friend class RnntModel;
};

}  // namespace korvel::asr
