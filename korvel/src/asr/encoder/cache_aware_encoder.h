// A cache-capable FastConformer encoder run chunk by chunk for many concurrent streams. Each stream owns
// one slot of an arena of per-layer attention and convolution caches kept on the device in one shared
// session; chunks of different streams that arrive together run as one batched graph, with an optional
// tail module (the transducer's joint projection) in the same graph.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "asr/encoder/encoder_config.h"
#include "asr/encoder/fastconformer_encoder.h"
#include "korvel/batching.h"
#include "korvel/export.h"
#include "korvel/micro_batcher.h"
#include "runtime/ggml/backend.h"
#include "runtime/ggml/loader.h"
#include "runtime/ggml/session.h"

namespace korvel::asr {

class KORVEL_API CacheAwareEncoder {
  public:
    // One stream's hold on a cache slot; move-only. Destroying it frees the slot, which then needs a
    // clear before the next stream uses it.
    class KORVEL_API State {
      public:
        State() = default;
        State(CacheAwareEncoder* owner, int slot, bool needs_reset)
            : owner_(owner), slot_(slot), needs_reset_(needs_reset) {}
        ~State() { release(); }
        State(State&& o) noexcept : owner_(o.owner_), slot_(o.slot_), needs_reset_(o.needs_reset_) { o.clear(); }
        State& operator=(State&& o) noexcept;
        State(const State&) = delete;
        State& operator=(const State&) = delete;

        CacheAwareEncoder* owner() const { return owner_; }
        int slot() const { return slot_; }
        bool needs_reset() const { return needs_reset_; }
        void set_needs_reset(bool v) { needs_reset_ = v; }

      private:
        void release();
        void clear() {
            owner_ = nullptr;
            slot_ = -1;
            needs_reset_ = false;
        }
        CacheAwareEncoder* owner_ = nullptr;
        int slot_ = -1;
        bool needs_reset_ = false;
    };

    // What a caller hands in beside a chunk for the batch's follow-up.
    class ChunkTag {
      public:
        virtual ~ChunkTag() = default;
    };
    // Runs on a batch's encoded chunks before their callers get them back, once for the whole batch and
    // on the thread that ran it (the transducer decodes a cohort's chunks together this way): tags[i]
    // is what request i handed in (or null), chunks[i] its frames x output width. Not for chunks kept
    // on the device. A throw fails the whole batch.
    using CohortFollowUp = std::function<void(const std::vector<ChunkTag*>& tags,
                                              const std::vector<const float*>& chunks, int frames)>;

    class EncoderRoot : public ggml_runtime::Module {
      public:
        EncoderRoot(FastConformerEncoder* encoder, ggml_runtime::Module* tail) : encoder_(encoder), tail_(tail) {}
        void define_tensors(ggml_runtime::Session* session) override;
        ggml_runtime::TensorBag build_graph(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                            ggml_runtime::TensorContainer* graph) override;
        void set_data(ggml_runtime::Session* session) override;

      private:
        FastConformerEncoder* encoder_;
        ggml_runtime::Module* tail_;
    };

    class EncoderBatcher {
      public:
        struct Key {
            int frames = 0;
            int mask_len = 0;
            int tail_width = 0;
            bool device_output = false;
            bool operator==(const Key& o) const {
                return frames == o.frames && mask_len == o.mask_len && tail_width == o.tail_width &&
                       device_output == o.device_output;
            }
        };
        struct Request {
            int slot = -1;
            bool reset = false;
            bool device_output = false;
            ChunkTag* tag = nullptr;
            std::vector<float> features;
            std::vector<float> mask;
            std::vector<float> tail;
        };
        struct Result {
            std::vector<float> features;
            ggml_runtime::DeviceTensor device;
            int frames = 0;
        };

        EncoderBatcher(CacheAwareEncoder* owner, const BatchingConfig& config);
        // A chunk whose cohort is itself alone runs at once on the caller's thread, unless other chunks are
        // on their way through the encoder: then it joins the next batch instead of running a graph of
        // its own beside theirs. Streams that drift apart by part of a chunk (a slow decode, a late push)
        // thus still share one encoder step, where single-chunk graphs one after another could not keep
        // up once there are more streams than one step's time fits.
        Result run(int slot, const float* features, int frames, const float* mask, int mask_len, const float* tail,
                   int tail_width, bool reset, bool device_output, ChunkTag* tag);
        std::vector<Result> execute(const Key& key, std::vector<Request> requests);
        BatchMetrics metrics() const { return batcher_.metrics(); }

      private:
        CacheAwareEncoder* owner_;
        std::atomic<int> in_flight_{0};
        MicroBatcher<Key, Request, Result> batcher_;
    };

    CacheAwareEncoder(ggml_runtime::BackendManager& backend, ggml_runtime::GGUFLoader* loader,
                      const EncoderConfig& config, int feature_width, ggml_runtime::Module* tail, int output_width,
                      const BatchingConfig& batching, CohortFollowUp follow_up = {});
    ~CacheAwareEncoder();
    CacheAwareEncoder(const CacheAwareEncoder&) = delete;
    CacheAwareEncoder& operator=(const CacheAwareEncoder&) = delete;

    // Before the session exists: stores R (negative throws std::invalid_argument). Afterwards a
    // different R throws.
    void set_right_ctx(int r);
    int chunk_frames();
    State make_state();
    void reset_state(State& state);
    // Slots outside [0, slot count) throw std::invalid_argument.
    void zero_slot(int slot);
    void zero_slots(std::vector<int> slots);
    // One chunk of one stream. A stream has at most one chunk in flight. The tag goes to the follow-up.
    void encode(State& st, const float* features, int frames, const float* mask, int mask_len, std::vector<float>& out,
                int& out_frames, const float* tail, int tail_width, ggml_runtime::DeviceTensor* device_out,
                ChunkTag* tag = nullptr);
    BatchMetrics batch_metrics() const { return batcher_->metrics(); }

    void release_slot(int slot);
    int slot_count() const { return slot_count_; }
    int output_width() const { return output_width_; }
    const EncoderConfig& config() const { return cfg_; }
    // Null until the first operation that needs it.
    ggml_runtime::Session* session() const { return session_.get(); }

  private:
    void ensure_session();
    void check_slot(int slot) const;

    ggml_runtime::BackendManager& backend_;
    ggml_runtime::GGUFLoader* loader_;
    int feature_width_;
    ggml_runtime::Module* tail_;
    int output_width_;
    BatchingConfig batching_;
    CohortFollowUp follow_up_;
    int slot_count_;
    int scratch_slots_ = 0;  // past the streams' slots: the padded rows of bucketed batches
    std::mutex session_mutex_;
    EncoderConfig cfg_;
    std::unique_ptr<FastConformerEncoder> encoder_;
    std::unique_ptr<EncoderRoot> root_;
    std::unique_ptr<ggml_runtime::Session> session_;
    std::unique_ptr<EncoderBatcher> batcher_;
    std::mutex slot_mutex_;
    std::vector<bool> in_use_;
    std::vector<bool> needs_zero_;
    int right_ctx_ = -1;
};

}  // namespace korvel::asr
