#include "runtime/ggml/tensor_container.h"

#include <ggml-alloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "runtime/ggml/log.h"

namespace ggml_runtime {

namespace {

constexpr const char* kFile = "korvel/src/runtime/ggml/tensor_container";

// KORVEL_LOG_PLACEMENT is read once per process, at the first declaration.
bool placement_logging_on() {
    static const bool on = [] {
        const char* value = std::getenv("KORVEL_LOG_PLACEMENT");
        return value && value[0] == '1';
    }();
    return on;
}

const char* buft_name_or_unknown(ggml_backend_buffer_type_t buft) {
    const char* name = buft ? ggml_backend_buft_name(buft) : nullptr;
    return name ? name : "<unknown>";
}

ggml_context* new_no_alloc_context(size_t size) {
    ggml_init_params params{size, nullptr, true};
    ggml_context* ctx = ggml_init(params);
    if (!ctx) throw std::runtime_error("failed to create ggml context");
    return ctx;
}

}  // namespace

TensorContainer::TensorContainer(BuftList buft_list, ArenaSizes sizes)
    : sizes_(std::move(sizes)), buft_list_(std::move(buft_list)) {}

TensorContainer::~TensorContainer() {
    tensors_by_name_.clear();
    for (ggml_backend_buffer_t buffer : buffers_) ggml_backend_buffer_free(buffer);
    buffers_.clear();
    ctx_by_buft_.clear();
    for (ggml_context* ctx : contexts_) ggml_free(ctx);
    contexts_.clear();
    free_temp_ctx();
}

ggml_bf_tensor TensorContainer::create_tensor_1d(std::string name, ggml_type type, int64_t ne0) {
    return m_create_tensor(ggml_new_tensor_1d(get_temp_ctx(), type, ne0), std::move(name));
}

ggml_bf_tensor TensorContainer::create_tensor_2d(std::string name, ggml_type type, int64_t ne0, int64_t ne1) {
    return m_create_tensor(ggml_new_tensor_2d(get_temp_ctx(), type, ne0, ne1), std::move(name));
}

ggml_bf_tensor TensorContainer::create_tensor_3d(std::string name, ggml_type type, int64_t ne0, int64_t ne1,
                                                 int64_t ne2) {
    return m_create_tensor(ggml_new_tensor_3d(get_temp_ctx(), type, ne0, ne1, ne2), std::move(name));
}

ggml_bf_tensor TensorContainer::create_tensor_4d(std::string name, ggml_type type, int64_t ne0, int64_t ne1,
                                                 int64_t ne2, int64_t ne3) {
    return m_create_tensor(ggml_new_tensor_4d(get_temp_ctx(), type, ne0, ne1, ne2, ne3), std::move(name));
}

ggml_backend_buffer_type_t TensorContainer::choose_buffer_type() const {
    GGML_ASSERT(!buft_list_.empty());
    // The first device default buffer type wins; extra CPU buffer types are never chosen.
    for (const auto& [device, buft] : buft_list_) {
        if (device && buft == ggml_backend_dev_buffer_type(device)) return buft;
    }
    return buft_list_.back().second;
}

ggml_bf_tensor TensorContainer::m_create_tensor(ggml_tensor* shape_tensor, std::string name) {
    ggml_backend_buffer_type_t buft = choose_buffer_type();
    if (placement_logging_on()) {
        log_internal(GGML_LOG_LEVEL_INFO, kFile, __LINE__, "m_create_tensor",
                     "placement: %-48s type=%-7s -> %s\n", name.c_str(), ggml_type_name(shape_tensor->type),
                     buft_name_or_unknown(buft));
    }
    ggml_tensor* tensor = ggml_dup_tensor(get_ctx_of_buffer_type(buft).ctx, shape_tensor);
    ggml_set_name(tensor, name.c_str());
    ggml_bf_tensor result{tensor, buft};
    if (!tensors_by_name_.emplace(name, result).second)
        throw std::runtime_error("duplicate tensor name declared: " + name);
    return result;
}

void TensorContainer::cache_tensor(std::string name, ggml_bf_tensor tensor) {
    if (!tensors_by_name_.emplace(name, tensor).second)
        throw std::runtime_error("duplicate tensor name cached: " + name);
}

ggml_bf_tensor TensorContainer::get_tensor_by_name(const std::string& name) const {
    auto it = tensors_by_name_.find(name);
    if (it == tensors_by_name_.end()) throw std::runtime_error(format("tensor %s not found", name.c_str()));
    return it->second;
}

bool TensorContainer::has_tensor_by_name(const std::string& name) const {
    return tensors_by_name_.count(name) != 0;
}

ggml_bf_context TensorContainer::get_ctx_of_buffer_type(ggml_backend_buffer_type_t buft) {
    if (auto it = ctx_by_buft_.find(buft); it != ctx_by_buft_.end()) return it->second;
    auto size_it = sizes_.ctx_size_by_buft.find(buft);
    const size_t size = size_it != sizes_.ctx_size_by_buft.end() ? size_it->second : sizes_.ctx_size;
    ggml_context* ctx = new_no_alloc_context(size);
    contexts_.push_back(ctx);
    ggml_bf_context entry{ctx, buft};
    ctx_by_buft_.emplace(buft, entry);
    return entry;
}

ggml_context* TensorContainer::get_temp_ctx() {
    if (!temp_ctx_) temp_ctx_ = new_no_alloc_context(sizes_.temp_ctx_size);
    return temp_ctx_;
}

void TensorContainer::free_temp_ctx() {
    if (temp_ctx_) {
        ggml_free(temp_ctx_);
        temp_ctx_ = nullptr;
    }
}

void TensorContainer::allocate_tensors_on_backend_buffers() {
    if (sizes_.named_only) {
        allocate_named_only();
    } else {
        allocate_whole_contexts();
    }
}

void TensorContainer::allocate_whole_contexts() {
    for (const auto& [buft, entry] : ctx_by_buft_) {
        // Nothing to place (empty context, or only views and aliases): ggml would return null.
        if (ggml_backend_alloc_ctx_tensors_from_buft_size(entry.ctx, buft) == 0) continue;
        ggml_backend_buffer_t buffer = ggml_backend_alloc_ctx_tensors_from_buft(entry.ctx, buft);
        if (!buffer) {
            throw std::runtime_error(std::string("failed to allocate backend buffer for buffer type ") +
                                     buft_name_or_unknown(buft) + " (out of device memory?)");
        }
        buffers_.push_back(buffer);
    }
}

void TensorContainer::allocate_named_only() {
    std::map<ggml_backend_buffer_type_t, std::vector<ggml_tensor*>> groups;
    for (const auto& [name, entry] : tensors_by_name_) {
        if (entry.tensor->data || entry.tensor->view_src) continue;
        groups[entry.buft].push_back(entry.tensor);
    }
    for (const auto& [buft, tensors] : groups) {
        const size_t alignment = ggml_backend_buft_get_alignment(buft);
        size_t total = 0;
        for (ggml_tensor* t : tensors)
            total += GGML_PAD(ggml_backend_buft_get_alloc_size(buft, t), alignment);
        if (total == 0) continue;
        ggml_backend_buffer_t buffer = ggml_backend_buft_alloc_buffer(buft, total);
        if (!buffer) {
            throw std::runtime_error(std::string("failed to allocate named-tensor buffer for buffer type ") +
                                     buft_name_or_unknown(buft) + " (out of device memory?)");
        }
        buffers_.push_back(buffer);
        // Inputs that are not uploaded on the first run must not read uninitialised memory.
        ggml_backend_buffer_clear(buffer, 0);
        ggml_tallocr allocator = ggml_tallocr_new(buffer);
        for (ggml_tensor* t : tensors) {
            if (ggml_tallocr_alloc(&allocator, t) != GGML_STATUS_SUCCESS)
                throw std::runtime_error(std::string("failed to place named tensor ") + ggml_get_name(t));
        }
    }
}

TensorContainer::Measure TensorContainer::measure() const {
    Measure m;
    m.temp_ctx_bytes = temp_ctx_ ? ggml_used_mem(temp_ctx_) : 0;
    for (const auto& [buft, entry] : ctx_by_buft_) m.bytes_by_buft[buft] = ggml_used_mem(entry.ctx);
    return m;
}

size_t TensorContainer::total_backend_buffer_bytes() const {
    size_t total = 0;
    for (ggml_backend_buffer_t buffer : buffers_) total += ggml_backend_buffer_get_size(buffer);
    return total;
}

void TensorContainer::dump_largest_tensors(size_t k) const {
    std::vector<std::pair<size_t, const ggml_tensor*>> sized;
    size_t total = 0;
    for (const auto& [buft, entry] : ctx_by_buft_) {
        for (ggml_tensor* t = ggml_get_first_tensor(entry.ctx); t; t = ggml_get_next_tensor(entry.ctx, t)) {
            sized.emplace_back(ggml_nbytes(t), t);
            total += ggml_nbytes(t);
        }
    }
    std::sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::fprintf(stderr, "[memstats]   %zu tensors, %.2f MB total; largest:\n", sized.size(),
                 total / 1048576.0);
    for (size_t i = 0; i < std::min(k, sized.size()); ++i) {
        const ggml_tensor* t = sized[i].second;
        std::fprintf(stderr, "[memstats]     %8.2f MB  %-12s %-40s [%ld,%ld,%ld,%ld]\n",
                     sized[i].first / 1048576.0, ggml_op_name(t->op), t->name, static_cast<long>(t->ne[0]),
                     static_cast<long>(t->ne[1]), static_cast<long>(t->ne[2]), static_cast<long>(t->ne[3]));
    }
}

}  // namespace ggml_runtime
