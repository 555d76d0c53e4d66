// Post-processing of one recognised alternative: profanity masking, the text-normalisation hook with
// word re-alignment, punctuation and capitalisation, and a final spacing or plain-text pass.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvel/asr/component_config.h"
#include "korvel/asr/decoding.h"
#include "korvel/asr/itn.h"
#include "korvel/asr/results.h"
#include "korvel/batching.h"
#include "korvel/export.h"

namespace ggml_runtime {
class BackendManager;
}

namespace korvel::asr {
namespace pnc {
class PncModel;
class PncRunner;
}  // namespace pnc

namespace postproc {

class Profanity;

class KORVEL_API Postprocessor {
  public:
    // A bounded pool for the CPU steps: at most `threads` jobs run at once and at most `queue_capacity`
    // wait; callers block while the queue is full.
    class KORVEL_API Executor {
      public:
        using ThreadStarter = std::function<std::thread(std::function<void()>)>;

        Executor(int threads, int queue_capacity);
        // Starts the workers through `start` (a seam for tests of a failed thread start).
        Executor(int threads, int queue_capacity, const ThreadStarter& start);
        // Runs the queued jobs, fails waiting callers with "postprocessing executor is stopping", and
        // returns only once none of them is still inside run().
        ~Executor();
        Executor(const Executor&) = delete;
        Executor& operator=(const Executor&) = delete;

        // Runs `job` on a worker (inline when called from one of this executor's workers) and returns
        // its result or rethrows its exception. *queue_ms receives the time the job waited.
        std::string run(std::function<std::string()> job, double* queue_ms);

        // Jobs waiting for a worker.
        size_t queued() const;

      private:
        void worker();

        uint64_t capacity_;
        mutable std::mutex mutex_;
        std::condition_variable work_available_;
        std::condition_variable space_available_;
        std::deque<std::function<void()>> jobs_;
        std::vector<std::thread> workers_;
        bool stopping_ = false;
        // Callers inside the locked part of run(); the destructor waits until none is left.
        size_t callers_ = 0;
        std::condition_variable callers_gone_;
        static thread_local Executor* current_;
    };

    // The normaliser of each request language; there is one default normaliser at most.
    class KORVEL_API ItnRegistry {
      public:
        explicit ItnRegistry(const std::string& itn_model_dir);
        ~ItnRegistry();
        Itn* select(const std::string& language) const;

      private:
        std::unique_ptr<Itn> default_;
    };

    // `backend` may be null (no PnC model then); `model_has_punctuation` skips PnC for recognition
    // models that punctuate on their own.
    Postprocessor(const PostprocConfig& cfg, ggml_runtime::BackendManager* backend, bool model_has_punctuation,
                  const BatchingConfig& batching);
    ~Postprocessor();
    Postprocessor(const Postprocessor&) = delete;
    Postprocessor& operator=(const Postprocessor&) = delete;

    // Without automatic_punctuation the plain pass removes punctuation and lower-cases the text, also
    // the transcripts of recognition models that punctuate on their own: such a request asked for
    // plain text. With it, PnC (when loaded) and the spacing pass run.
    std::string apply(const std::string& text, const AsrRequestOptions& opts, std::vector<WordTiming>* words,
                      const std::string& language) const;
    // Profanity masking and ITN only; the words are masked and re-aligned in place.
    std::string apply_cpu(const std::string& text, const AsrRequestOptions& opts, std::vector<WordTiming>* words,
                          const std::string& language) const;

    // All zero without a PnC model.
    BatchMetrics pnc_batch_metrics() const;

  private:
    std::unique_ptr<Profanity> profanity_;
    std::unique_ptr<ItnRegistry> itn_;
    std::unique_ptr<pnc::PncModel> pnc_model_;
    std::unique_ptr<pnc::PncRunner> pnc_runner_;
    std::unique_ptr<Executor> executor_;
};

}  // namespace postproc
}  // namespace korvel::asr
