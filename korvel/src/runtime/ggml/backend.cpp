#include "runtime/ggml/backend.h"

#include <ggml-cpu.h>
#include <ggml.h>

#include <stdexcept>
#include <string>

#include "runtime/ggml/log.h"

namespace ggml_runtime {

namespace {

constexpr const char* kFile = "korvel/src/runtime/ggml/backend";

bool is_gpu_class(ggml_backend_dev_t device) {
    const enum ggml_backend_dev_type type = ggml_backend_dev_type(device);
    return type == GGML_BACKEND_DEVICE_TYPE_GPU || type == GGML_BACKEND_DEVICE_TYPE_IGPU;
}

}  // namespace

BackendManager::BackendManager(Params p) : params(p) {
    try {
        init_backends();
    } catch (...) {
        free_backends();
        throw;
    }
}

BackendManager::~BackendManager() {
    free_backends();
}

void BackendManager::free_backends() {
    buft_list.clear();
    gpu_backend = nullptr;
    while (!backends.empty()) {
        ggml_backend_free(backends.back());
        backends.pop_back();
    }
}

std::vector<ggml_backend_t> BackendManager::get_backends() const {
    return backends;
}

BuftList BackendManager::get_buft_list() const {
    return buft_list;
}

void BackendManager::init_backends() {
    // ggml's global tables must exist before any device is touched.
    ggml_time_init();
    ggml_init_params init{0, nullptr, false};
    ggml_free(ggml_init(init));

    const size_t n_devices = ggml_backend_dev_count();
    log_internal(GGML_LOG_LEVEL_INFO, kFile, __LINE__, "init_backends", "Found %zu devices.\n", n_devices);

    if (params.use_gpu) {
        ggml_backend_dev_t chosen = nullptr;
        int gpu_counter = 0;
        for (size_t i = 0; i < n_devices; ++i) {
            ggml_backend_dev_t device = ggml_backend_dev_get(i);
            log_internal(GGML_LOG_LEVEL_INFO, kFile, __LINE__, "init_backends", "Device %d: %s\n",
                         static_cast<int>(i), ggml_backend_dev_name(device));
            if (!is_gpu_class(device)) continue;
            if (gpu_counter == params.gpu_device_idx) {
                chosen = device;
                if (ggml_backend_buffer_type_t buft = ggml_backend_dev_buffer_type(device)) {
                    buft_list.emplace_back(device, buft);
                }
                break;
            }
            ++gpu_counter;
        }
        if (!chosen) {
            throw std::runtime_error("use_gpu=true but no matching GPU device found (gpu_device_idx=" +
                                     std::to_string(params.gpu_device_idx) + ")");
        }
        log_internal(GGML_LOG_LEVEL_INFO, kFile, __LINE__, "init_backends", "Using GPU backend: %s\n",
                     ggml_backend_dev_name(chosen));
        ggml_backend_t backend = ggml_backend_dev_init(chosen, nullptr);
        if (!backend) {
            throw std::runtime_error(std::string("use_gpu=true but ggml_backend_dev_init failed for ") +
                                     ggml_backend_dev_name(chosen));
        }
        backends.push_back(backend);
        gpu_backend = backend;
    }

    // Accelerators (BLAS here) contribute backends but no buffer types.
    for (size_t i = 0; i < ggml_backend_dev_count(); ++i) {
        ggml_backend_dev_t device = ggml_backend_dev_get(i);
        if (ggml_backend_dev_type(device) != GGML_BACKEND_DEVICE_TYPE_ACCEL) continue;
        log_internal(GGML_LOG_LEVEL_INFO, kFile, __LINE__, "init_backends", "Using %s backend\n",
                     ggml_backend_dev_name(device));
        ggml_backend_t backend = ggml_backend_dev_init(device, nullptr);
        if (!backend) {
            log_internal(GGML_LOG_LEVEL_INFO, kFile, __LINE__, "init_backends",
                         "failed to initialize %s backend\n", ggml_backend_dev_name(device));
            continue;
        }
        backends.push_back(backend);
    }

    ggml_backend_t cpu = ggml_backend_init_by_type(GGML_BACKEND_DEVICE_TYPE_CPU, nullptr);
    if (!cpu) throw std::runtime_error("failed to initialize CPU backend");
    log_internal(GGML_LOG_LEVEL_INFO, kFile, __LINE__, "init_backends", "Using CPU backend\n");
    backends.push_back(cpu);

    ggml_backend_dev_t cpu_device = ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU);
    if (cpu_device) {
        ggml_backend_reg_t reg = ggml_backend_dev_backend_reg(cpu_device);
        using ExtraBufts = ggml_backend_buffer_type_t* (*)(ggml_backend_dev_t);
        auto get_extra = reinterpret_cast<ExtraBufts>(
            reg ? ggml_backend_reg_get_proc_address(reg, "ggml_backend_dev_get_extra_bufts") : nullptr);
        if (get_extra) {
            for (ggml_backend_buffer_type_t* extra = get_extra(cpu_device); extra && *extra; ++extra) {
                buft_list.emplace_back(cpu_device, *extra);
            }
        }
    }
    buft_list.emplace_back(cpu_device, ggml_backend_cpu_buffer_type());

    for (const auto& entry : buft_list) {
        log_internal(GGML_LOG_LEVEL_INFO, kFile, __LINE__, "init_backends", "Buffer type: %s\n",
                     ggml_backend_buft_name(entry.second));
    }
}

}  // namespace ggml_runtime
