// The voice-activity network shared by every stream of a recognizer: one speech probability per window
// of audio. Each stream owns one recurrent-state slot in two arena tensors kept on the backend, so the
// windows of many streams run as one graph and the state never leaves the backend.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "asr/vad/silero_vad_config.h"
#include "korvel/batching.h"
#include "korvel/export.h"
#include "korvel/micro_batcher.h"
#include "runtime/ggml/backend.h"
#include "runtime/ggml/loader.h"
#include "runtime/ggml/module.h"
#include "runtime/ggml/session.h"

namespace korvel::asr {

class KORVEL_API SileroVadModule : public ggml_runtime::Module {
  public:
    SileroVadModule(const SileroVadConfig& config, int slots);
    ~SileroVadModule() override = default;

    void define_tensors(ggml_runtime::Session* session) override;
    // Inputs: "input.frame" (window_size, 1, N) and "vad.slot_ids" (B, I32). Outputs, in order: the
    // probabilities (T, B), then the write-backs of h and c into the arenas.
    ggml_runtime::TensorBag build_graph(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                        ggml_runtime::TensorContainer* graph) override;
    void set_data(ggml_runtime::Session* session) override;

    static std::string enc_w(int i);
    static std::string enc_b(int i);

  private:
    SileroVadConfig config_;
    int slots_;
};

class KORVEL_API SileroVadModel {
  public:
    // Move-only handle of one recurrent-state slot; destroying it frees the slot.
    class KORVEL_API State {
      public:
        State() = default;
        State(SileroVadModel* model, int slot, bool needs_reset)
            : model(model), slot(slot), needs_reset(needs_reset) {}
        ~State();
        State(State&& other) noexcept;
        State& operator=(State&& other) noexcept;
        State(const State&) = delete;
        State& operator=(const State&) = delete;

        SileroVadModel* model = nullptr;
        int32_t slot = -1;
        bool needs_reset = false;

      private:
        void release();
    };

    class VadBatcher {
      public:
        struct Request {
            int32_t slot = 0;
            bool reset = false;
            std::vector<float> frames;
        };

        VadBatcher(SileroVadModel* model, const BatchingConfig& config);
        std::vector<float> run(int slot, const float* windows, int n_windows, bool reset);
        std::vector<std::vector<float>> execute(int key, std::vector<Request> requests);
        BatchMetrics metrics() const { return batcher_.metrics(); }

      private:
        SileroVadModel* model_;
        MicroBatcher<int, Request, std::vector<float>> batcher_;
    };

    SileroVadModel(ggml_runtime::BackendManager& manager, const std::string& path, const BatchingConfig& config);
    ~SileroVadModel();
    SileroVadModel(const SileroVadModel&) = delete;
    SileroVadModel& operator=(const SileroVadModel&) = delete;

    State make_state();
    void release_slot(int slot);
    void zero_slot(int slot);
    void zero_slots(std::vector<int> slots);
    void reset_state(State& state);
    void infer(State& state, const float* windows, int n_windows, std::vector<float>& probabilities);
    BatchMetrics batch_metrics() const;

    const SileroVadConfig& config() const { return config_; }
    int slot_count() const { return slots_; }

    // Observability for tests: the arena rows of one slot, and how many backend fills zeroing has made.
    void read_slot_state(int slot, std::vector<float>& h, std::vector<float>& c) const;
    uint64_t arena_fills() const;
    ggml_runtime::Session& session() const { return *session_; }

  private:
    void check_slot(const char* operation, int slot) const;

    SileroVadConfig config_;
    ggml_runtime::BackendManager& manager_;
    std::unique_ptr<ggml_runtime::GGUFLoader> loader_;
    std::unique_ptr<SileroVadModule> module_;
    std::unique_ptr<ggml_runtime::Session> session_;
    std::unique_ptr<VadBatcher> batcher_;
    int slots_ = 1;
    std::vector<bool> in_use_;
    std::vector<bool> dirty_;
    mutable std::mutex mutex_;
    uint64_t arena_fills_ = 0;  // guarded by the backend manager's mutex
};

}  // namespace korvel::asr
