#pragma once

#include <ggml-backend.h>

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "korvel/export.h"

namespace ggml_runtime {

// The backend choice handed to a BackendManager. Callers derive the first two fields from one signed
// setting: negative -> {false, 0}, otherwise {true, value}.
struct Params {
    bool use_gpu = false;
    int32_t gpu_device_idx = 0;
    // Path of a positional-table file; may be null or empty. Not owned: must outlive the manager.
    const char* pe_bin_path = "";
};

// Where tensors may be placed, in priority order; the last entry is always the CPU default buffer type.
using BuftList = std::vector<std::pair<ggml_backend_dev_t, ggml_backend_buffer_type_t>>;

// Owns the compute backends (GPU if asked, every accelerator, the CPU last) and the mutex that
// serialises all graph work of the sessions built on it. Must outlive every Session and model using it.
class KORVEL_API BackendManager {
  public:
    explicit BackendManager(Params params);
    ~BackendManager();
    BackendManager(const BackendManager&) = delete;
    BackendManager& operator=(const BackendManager&) = delete;

    // Non-owning copies, same order as the members below.
    std::vector<ggml_backend_t> get_backends() const;
    BuftList get_buft_list() const;

    Params params;
    std::vector<ggml_backend_t> backends;  // owned; freed last first
    ggml_backend_t gpu_backend = nullptr;  // non-owning; null without a GPU
    BuftList buft_list;
    std::mutex mutex;

  private:
    void init_backends();
    void free_backends();
};

}  // namespace ggml_runtime
