// The recognition model of a transducer head (RNN-T or TDT): the networks in one decoder session shared
// by all streams, a fixed arena of per-stream predictor-state slots, the cross-stream decoder scheduler,
// the cache-aware streaming encoder of cache-capable files and the lazily built offline encoder path.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "asr/decoding/rnnt_engine.h"
#include "asr/encoder/cache_aware_encoder.h"
#include "asr/encoder/fastconformer_encoder.h"
#include "asr/model/asr_model.h"
#include "asr/model/rnnt_networks.h"
#include "korvel/asr/component_config.h"
#include "korvel/export.h"

namespace korvel::asr {

class Decoder;
class RnntGreedyDecoder;

class KORVEL_API RnntModel : public AsrModel, public RnntEngine {
  public:
    class RnntEncoderTail;
    class OfflineEncoderRoot;
    class OfflineEncoderBatcher;
    class RnntDecoderState;
    class RnntDecoderStages;
    class DecoderBatchers;

    RnntModel(ggml_runtime::BackendManager& backend, AsrModel::Common&& common, const BatchingConfig& batching);
    ~RnntModel() override;

    // AsrModel
    int head_kind() const override { return cfg_.durations.empty() ? 1 : 2; }
    const std::vector<std::string>& vocab() const override { return AsrModel::vocab(); }
    std::vector<DiagSession> diagnostic_sessions() const override;
    bool has_prompt() const override { return num_prompts_ > 0; }
    int prompt_index_for_lang(const std::string& lang) const override;
    // Sorted, so that the recognizer reports its languages in a stable order.
    std::vector<std::string> prompt_languages() const override;

    // RnntEngine
    const RnntConfig& rnnt_config() const override { return cfg_; }
    std::unique_ptr<RnntStreamState> make_rnnt_stream_state() override;
    void begin_decode_step() override;
    void end_decode_step() override;
    void predict_rnnt(RnntStreamState& state, int token, int bank) override;
    void joint_argmax(RnntStreamState& state, const float* enc, int width, int frames, int* ids_out,
                      const float* logit_bias) override;
    void joint_argmax_device(RnntStreamState& state, const ggml_runtime::DeviceTensor& enc, int frame_offset,
                             int width, int frames, int* ids_out, const float* logit_bias) override;
    void predict_and_joint_rnnt_argmax_device(RnntStreamState& state, int token, int bank,
                                              const ggml_runtime::DeviceTensor& enc, int frame_offset, int width,
                                              int frames, int* ids_out, const float* logit_bias) override;
    void joint_tdt_argmax(RnntStreamState& state, const float* enc, int width, int frames, int* tokens_out,
                          int* duration_indices_out) override;
    void predict_and_joint_tdt_argmax(RnntStreamState& state, int token, int bank, const float* enc_row,
                                      int width, int* token_out, int* duration_index_out) override;
    std::vector<int> encode_phrase(const std::string& phrase) const override;
    // One graph per step; the predictor rows at most the stream slots.
    void lockstep_step(const std::vector<RnntLockstepPredict>& predicts, const std::vector<RnntLockstepRow>& rows,
                       int* ids_out) override;

    // A TDT decoder when the model has durations, else an RNN-T decoder.
    std::unique_ptr<Decoder> make_transducer_decoder(const DecoderConfig& config);

    // Predictor-state slots. Slot arguments outside [0, slot count) throw std::invalid_argument.
    int acquire_decoder_slot(bool& needs_reset);
    void release_decoder_slot(int slot);
    void zero_decoder_slot(int slot);
    void zero_decoder_slots(std::vector<int> slots);

    // Whole utterances: joint-projected frames (joint_dim floats per frame). A prompt outside
    // [0, prompt count) means no prompt.
    void ensure_offline_path();
    void infer_offline(const float* samples, size_t n, std::vector<float>& enc, int& enc_frames, int prompt);
    void infer_offline_from_mel(const float* mel, int frames, std::vector<float>& enc, int& enc_frames,
                                int prompt);

    // Handed in beside a cache-aware chunk: an RNN-T model's encoder batch then decodes its cohort's
    // chunks in lockstep before it returns them, and sets `decoded` and `tokens` here.
    struct LockstepTag : CacheAwareEncoder::ChunkTag {
        RnntGreedyDecoder* decoder = nullptr;
        long long first_frame = 0;
        bool decoded = false;
        std::vector<int> tokens;
    };

    // Cache-aware streaming; every call throws when the encoder cannot stream.
    void set_cache_right_ctx(int r);
    CacheAwareEncoder::State make_cache_state();
    void reset_cache_state(CacheAwareEncoder::State& state);
    void encode_cache_aware(CacheAwareEncoder::State& st, const float* features, int frames, const float* mask,
                            int mask_len, std::vector<float>& out, int& out_frames, int prompt_index,
                            ggml_runtime::DeviceTensor* device_out, LockstepTag* tag = nullptr);
    int cache_chunk_frames();
    bool supports_cache_aware() const { return cache_encoder_ != nullptr; }
    // Null when the encoder cannot stream.
    CacheAwareEncoder* cache_encoder() const { return cache_encoder_.get(); }

    BatchMetrics encoder_batch_metrics() const;
    BatchMetrics predictor_batch_metrics() const;
    BatchMetrics joint_batch_metrics() const;
    BatchMetrics offline_encoder_batch_metrics() const;
    BatchMetrics offline_frontend_batch_metrics() const;
    bool offline_frontend_uses_gpu() const;

    int slot_count() const { return slot_count_; }
    int num_prompts() const { return num_prompts_; }
    int active_decode_steps() const { return active_steps_.load(std::memory_order_acquire); }
    ggml_runtime::Session& decoder_session() const { return *decoder_session_; }
    ggml_runtime::BackendManager& decoder_backend() const { return decoder_backend_ ? *decoder_backend_ : backend(); }
    DecoderBatchers& decoder_batchers() const { return *batchers_; }
    // How long acquire_decoder_slot waits for a free slot (60 s); a seam so the full-arena path is
    // testable without a minute's wait.
    void set_slot_wait_for_testing(std::chrono::milliseconds wait) { slot_wait_ = wait; }

  private:
    void read_prompts();
    void decode_cohort(const std::vector<CacheAwareEncoder::ChunkTag*>& tags, const std::vector<const float*>& chunks,
                       int frames);
    void check_slot(int slot, const char* what) const;
    bool cohort_gating(int target) const;
    void release_cohort_locked();

    RnntConfig cfg_;
    std::unique_ptr<RnntPredictorModule> predictor_;
    std::unique_ptr<RnntJointModule> joint_;
    int num_prompts_ = 0;
    std::unordered_map<std::string, int> prompt_dict_;
    std::unique_ptr<PromptFusionModule> prompt_fusion_;
    std::unique_ptr<RnntEncoderTail> tail_;
    std::unique_ptr<RnntDecoderStages> stages_;
    // Without a GPU the decoder's graphs run on backends of their own: behind the encoder's mutex every
    // predictor and joint step of every stream waited out a whole cohort's encoder step (hundreds of ms
    // at 16 streams), and a chunk's decode takes a dozen such steps.
    std::unique_ptr<ggml_runtime::BackendManager> decoder_backend_;
    std::unique_ptr<ggml_runtime::Session> decoder_session_;
    std::unique_ptr<DecoderBatchers> batchers_;

    int slot_count_ = 1;
    int scratch_slots_ = 0;  // decoder state rows past the streams', for padded batch rows
    int lockstep_base_ = 0;      // past those, the scratch rows of lockstep steps
    int lockstep_scratch_ = 0;
    std::mutex slot_mutex_;
    std::condition_variable slot_cv_;
    std::vector<bool> slot_in_use_;
    std::vector<bool> slot_needs_reset_;
    std::chrono::milliseconds slot_wait_{60000};

    std::atomic<int32_t> active_steps_{0};
    std::mutex cohort_mutex_;
    std::condition_variable cohort_cv_;
    uint64_t cohort_generation_ = 0;
    int cohort_arrivals_ = 0;
    int cohort_expected_ = 0;
    std::chrono::steady_clock::time_point cohort_deadline_{};

    std::unique_ptr<CacheAwareEncoder> cache_encoder_;

    std::unique_ptr<MelSpectrogramExtractor> offline_fe_;
    std::unique_ptr<FastConformerEncoder> offline_encoder_;
    std::unique_ptr<OfflineEncoderRoot> offline_root_;
    std::unique_ptr<ggml_runtime::Session> offline_session_;
    std::unique_ptr<OfflineEncoderBatcher> offline_batcher_;

    BatchingConfig batching_;
    std::mutex offline_mutex_;

    friend class RnntDecoderState;
};

}  // namespace korvel::asr
