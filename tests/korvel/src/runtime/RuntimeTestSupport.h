#pragma once

// Shared pieces of the runtime tests: a CPU manager, log capture and a few tiny modules.
#include <ggml.h>

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/ggml/backend.h"
#include "runtime/ggml/layers.h"
#include "runtime/ggml/module.h"
#include "runtime/ggml/session.h"

namespace korvel_test {

// Collects every line written through ggml's log callback while alive.
class LogCapture {
  public:
    LogCapture() {
        ggml_log_get(&previous_, &previous_data_);
        ggml_log_set(&LogCapture::callback, this);
    }
    ~LogCapture() { ggml_log_set(previous_, previous_data_); }

    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<ggml_log_level> levels() {
        std::lock_guard lock(mutex_);
        return levels_;
    }
    bool contains(const std::string& needle) {
        for (const std::string& line : lines())
            if (line.find(needle) != std::string::npos) return true;
        return false;
    }

  private:
    static void callback(ggml_log_level level, const char* text, void* user) {
        auto* self = static_cast<LogCapture*>(user);
        std::lock_guard lock(self->mutex_);
        self->lines_.emplace_back(text);
        self->levels_.push_back(level);
    }

    ggml_log_callback previous_ = nullptr;
    void* previous_data_ = nullptr;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<ggml_log_level> levels_;
};

// Silences ggml's log for the lifetime of the object.
class QuietLog {
  public:
    QuietLog() {
        ggml_log_get(&previous_, &previous_data_);
        ggml_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    }
    ~QuietLog() { ggml_log_set(previous_, previous_data_); }

  private:
    ggml_log_callback previous_ = nullptr;
    void* previous_data_ = nullptr;
};

inline ggml_runtime::BackendManager& cpu_manager() {
    static ggml_runtime::BackendManager& manager = []() -> ggml_runtime::BackendManager& {
        QuietLog quiet;
        static ggml_runtime::BackendManager created(ggml_runtime::Params{false, 0, ""});
        return created;
    }();
    return manager;
}

// out = in * scale + bias, elementwise on input 0; the graph shape follows the input.
class ScaleModule : public ggml_runtime::Module {
  public:
    explicit ScaleModule(float scale = 2.0f, float bias = 1.0f) : scale_(scale), bias_(bias) {}
    void define_tensors(ggml_runtime::Session*) override {}
    ggml_runtime::TensorBag build_graph(ggml_runtime::Session*, ggml_runtime::TensorBag inputs,
                                        ggml_runtime::TensorContainer* graph) override {
        ++builds;
        const ggml_runtime::ggml_bf_tensor in = inputs.get_tensor(0);
        ggml_context* ctx = graph->get_ctx_of_buffer_type(in.buft).ctx;
        ggml_runtime::TensorBag out;
        ggml_tensor* y = ggml_scale_bias(ctx, in.tensor, scale_, bias_);
        ggml_set_name(y, "scaled");
        out.add_tensor({y, in.buft});
        for (size_t i = 1; i < inputs.tensor_count(); ++i) out.add_tensor(inputs.get_tensor(i));
        return out;
    }
    void set_data(ggml_runtime::Session*) override {}
    int builds = 0;

  private:
    float scale_, bias_;
};

// out = sum of all inputs (broadcast-free: equal shapes), plus a named intermediate "first_plus_one".
class SumModule : public ggml_runtime::Module {
  public:
    void define_tensors(ggml_runtime::Session*) override {}
    ggml_runtime::TensorBag build_graph(ggml_runtime::Session*, ggml_runtime::TensorBag inputs,
                                        ggml_runtime::TensorContainer* graph) override {
        const ggml_runtime::ggml_bf_tensor first = inputs.get_tensor(0);
        ggml_context* ctx = graph->get_ctx_of_buffer_type(first.buft).ctx;
        ggml_tensor* plus_one = ggml_scale_bias(ctx, first.tensor, 1.0f, 1.0f);
        graph->cache_tensor("first_plus_one", {plus_one, first.buft});
        ggml_tensor* sum = first.tensor;
        for (size_t i = 1; i < inputs.tensor_count(); ++i)
            sum = ggml_add(ctx, sum, inputs.get_tensor(i).tensor);
        sum = ggml_scale(ctx, sum, 1.0f);
        ggml_runtime::TensorBag out;
        out.add_tensor({sum, first.buft});
        out.add_tensor({plus_one, first.buft});
        return out;
    }
    void set_data(ggml_runtime::Session*) override {}
};

inline ggml_runtime::Session::Input host_input(const std::string& name, const std::vector<float>& data,
                                               std::vector<int64_t> shape) {
    ggml_runtime::Session::Input input;
    input.name = name;
    input.type = GGML_TYPE_F32;
    input.data = data.data();
    input.shape = std::move(shape);
    return input;
}

inline ggml_runtime::Session::Output host_output(int index, std::vector<float>& data) {
    ggml_runtime::Session::Output output;
    output.index = index;
    output.data = data.data();
    output.capacity = data.size() * sizeof(float);
    return output;
}

// The message of the exception `action` throws, or "<no error>".
inline std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

}  // namespace korvel_test
