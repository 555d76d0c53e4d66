// Session construction, setup, weight loading and state tensors. Running and the graph cache are in
// session_run.cpp.
#include "runtime/ggml/session.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "runtime/ggml/diagnostics.h"
#include "runtime/ggml/log.h"
#include "runtime/ggml/module.h"
#include "runtime/ggml/session_cache.h"

namespace ggml_runtime {

bool DeviceTensor::valid() const {
    return tensor && buft && tensor->buffer && tensor->data;
}

SessionState::SessionState(std::unique_ptr<TensorContainer> c) : container(std::move(c)) {}
SessionState::~SessionState() = default;
SessionState::SessionState(SessionState&&) noexcept = default;
SessionState& SessionState::operator=(SessionState&&) noexcept = default;

Session::Session(BackendManager& m, Module* r, GGUFLoader* l)
    : params(m.params), loader(l), manager(m), root(r) {}

Session::~Session() {
    clear_graph_cache();
    if (sched) ggml_backend_sched_free(sched);
}

void Session::clear_graph_cache() {
    graph_cache.clear();
    cache_order.clear();
    compute_buffer_sizes.clear();
    alloc_epoch = 0;
}

void Session::setup() {
    std::lock_guard lock(manager.mutex);
    // A failed setup leaves the session unusable until a later setup succeeds.
    setup_done_ = false;
    buft_list = manager.get_buft_list();
    backends = manager.get_backends();
    clear_graph_cache();
    state_specs.clear();
    weights = std::make_unique<TensorContainer>(buft_list, TensorContainer::ArenaSizes{});
    state_container = std::make_unique<TensorContainer>(buft_list, TensorContainer::ArenaSizes{});

    root->define_tensors(this);
    weights->free_temp_ctx();
    weights->allocate_tensors_on_backend_buffers();
    root->set_data(this);
    init_schedule();
    if (loader) loader->release_file_resources();
    if (memstats_enabled()) {
        std::fprintf(stderr, "[memstats] model-container device=%.2f MB\n",
                     weights->total_backend_buffer_bytes() / 1048576.0);
    }
    setup_done_ = true;
}

void Session::init_schedule() {
    ggml_backend_sched_t fresh = ggml_backend_sched_new(
        backends.data(), nullptr, static_cast<int>(backends.size()), kSchedGraphSize, false, false);
    if (!fresh) throw std::runtime_error("failed to create backend scheduler");
    clear_graph_cache();
    if (sched) ggml_backend_sched_free(sched);
    sched = fresh;
    if (memstats_enabled())
        std::fprintf(stderr, "[memstats] session-init sched_graph_size=%zu\n", kSchedGraphSize);
}

namespace {

// The extents other than 1: a k=1 convolution stored [1, in, out] is the same weight as [in, out].
std::vector<int64_t> significant_extents(const int64_t* ne) {
    std::vector<int64_t> out;
    for (int i = 0; i < GGML_MAX_DIMS; ++i)
        if (ne[i] != 1) out.push_back(ne[i]);
    return out;
}

std::string shape_text(const int64_t* ne) {
    int rank = GGML_MAX_DIMS;
    while (rank > 1 && ne[rank - 1] == 1) --rank;
    std::string text = "[";
    for (int i = 0; i < rank; ++i) text += (i ? ", " : "") + std::to_string(ne[i]);
    return text + "]";
}

}  // namespace

void Session::load_weight(const std::string& name) {
    if (!loader) throw std::runtime_error("load_weight(" + name + "): session has no model file");
    ggml_bf_tensor entry = weights->get_tensor_by_name(name);
    ggml_tensor* t = entry.tensor;
    const ggml_type memory_type = t->type;
    const ggml_type file_type = loader->get_tensor_type(name);
    const size_t n = ggml_nbytes(t);

    if (weight_load_hook) weight_load_hook(name, entry, loader);

    // A wrongly shaped declaration must never read the bytes of the file's next tensor.
    const int64_t file_elements = loader->get_tensor_n_elements(name);
    const int64_t declared_elements = ggml_nelements(t);
    if (file_elements != declared_elements) {
        throw std::runtime_error("load_weight(" + name + "): file has " + std::to_string(file_elements) +
                                 " elements, declared " + std::to_string(declared_elements));
    }
    // Equal counts are not enough: a transposed or flattened weight would load and compute garbage.
    const std::vector<int64_t> file_shape = loader->get_tensor_shape(name);
    if (significant_extents(file_shape.data()) != significant_extents(t->ne)) {
        throw std::runtime_error("load_weight(" + name + "): file has shape " +
                                 shape_text(file_shape.data()) + ", declared " + shape_text(t->ne));
    }
    // ggml sizes a row of a block type by whole blocks; a partial one would abort the first product.
    const int64_t block = ggml_blck_size(memory_type);
    if (block <= 0 || t->ne[0] % block != 0) {
        throw std::runtime_error("load_weight(" + name + "): rows of " + std::to_string(t->ne[0]) +
                                 " elements are not whole blocks of " + ggml_type_name(memory_type));
    }

    if (file_type == memory_type) {
        const float* data = loader->get_tensor_file_data(name, n);
        ggml_backend_tensor_set(t, data, 0, n);
        return;
    }
    if (file_type == GGML_TYPE_F16 && memory_type == GGML_TYPE_F32) {
        const auto* data = reinterpret_cast<const ggml_fp16_t*>(loader->get_tensor_file_data(name, n / 2));
        std::vector<float> widened(n / sizeof(float));
        ggml_fp16_to_fp32_row(data, widened.data(), static_cast<int64_t>(widened.size()));
        ggml_backend_tensor_set(t, widened.data(), 0, n);
        return;
    }
    if (file_type == GGML_TYPE_F32 && memory_type == GGML_TYPE_F16) {
        const float* data = loader->get_tensor_file_data(name, 2 * n);
        std::vector<ggml_fp16_t> converted(n / sizeof(ggml_fp16_t));
        ggml_fp32_to_fp16_row(data, converted.data(), static_cast<int64_t>(converted.size()));
        ggml_backend_tensor_set(t, converted.data(), 0, n);
        return;
    }
    throw std::runtime_error("load_weight(" + name + "): cannot load on-disk dtype " +
                             std::to_string(static_cast<int>(file_type)) + " into in-memory dtype " +
                             std::to_string(static_cast<int>(memory_type)) +
                             " (only same-dtype copy or F32<->F16 convert supported)");
}

ggml_type Session::matrix_type(ggml_type file_type) const {
    return file_type == GGML_TYPE_F16 && !params.use_gpu ? GGML_TYPE_F32 : file_type;
}

void Session::read_model_tensor(const std::string& name, void* dst, size_t capacity) {
    std::lock_guard lock(manager.mutex);
    if (!weights) throw std::runtime_error("Session::read_model_tensor: setup has not completed");
    ggml_tensor* t = weights->get_tensor_by_name(name).tensor;
    const size_t size = ggml_nbytes(t);
    if (capacity < size) {
        throw std::runtime_error(
            format("Session::read_model_tensor('%s'): buffer too small (have %zu, need %zu)", name.c_str(),
                   capacity, size));
    }
    ggml_backend_tensor_get(t, dst, 0, size);
}

ggml_bf_tensor Session::create_state_tensor_1d(const std::string& name, ggml_type type, int64_t ne0) {
    state_specs.push_back(StateSpec{name, type, 1, {ne0, 1, 1, 1}});
    return state_container->create_tensor_1d(name, type, ne0);
}

ggml_bf_tensor Session::create_state_tensor_2d(const std::string& name, ggml_type type, int64_t ne0,
                                               int64_t ne1) {
    state_specs.push_back(StateSpec{name, type, 2, {ne0, ne1, 1, 1}});
    return state_container->create_tensor_2d(name, type, ne0, ne1);
}

ggml_bf_tensor Session::create_state_tensor_3d(const std::string& name, ggml_type type, int64_t ne0,
                                               int64_t ne1, int64_t ne2) {
    state_specs.push_back(StateSpec{name, type, 3, {ne0, ne1, ne2, 1}});
    return state_container->create_tensor_3d(name, type, ne0, ne1, ne2);
}

SessionState Session::make_session_state() {
    std::lock_guard lock(manager.mutex);
    auto container = std::make_unique<TensorContainer>(buft_list, TensorContainer::ArenaSizes{});
    for (const StateSpec& spec : state_specs) {
        switch (spec.n_dims) {
            case 1:
                container->create_tensor_1d(spec.name, spec.type, spec.ne[0]);
                break;
            case 2:
                container->create_tensor_2d(spec.name, spec.type, spec.ne[0], spec.ne[1]);
                break;
            case 3:
                container->create_tensor_3d(spec.name, spec.type, spec.ne[0], spec.ne[1], spec.ne[2]);
                break;
            default:
                throw std::runtime_error("SessionState: unsupported state tensor rank");
        }
    }
    container->free_temp_ctx();
    container->allocate_tensors_on_backend_buffers();
    for (const StateSpec& spec : state_specs) {
        ggml_tensor* t = container->get_tensor_by_name(spec.name).tensor;
        ggml_backend_tensor_memset(t, 0, 0, ggml_nbytes(t));
    }
    return SessionState(std::move(container));
}

void Session::reset_session_state(SessionState& state) {
    if (state.empty()) throw std::invalid_argument("Session::reset_session_state: invalid handle");
    std::lock_guard lock(manager.mutex);
    for (const StateSpec& spec : state_specs) {
        ggml_tensor* t = state.container->get_tensor_by_name(spec.name).tensor;
        ggml_backend_tensor_memset(t, 0, 0, ggml_nbytes(t));
    }
}

void Session::bind_state(SessionState* state) {
    std::lock_guard lock(manager.mutex);
    bind_state_locked(state);
}

void Session::bind_state_locked(SessionState* state) {
    if (!state || state->empty()) return;
    for (const StateSpec& spec : state_specs) {
        ggml_tensor* templ = state_container->get_tensor_by_name(spec.name).tensor;
        ggml_tensor* storage = state->container->get_tensor_by_name(spec.name).tensor;
        templ->buffer = storage->buffer;
        templ->data = storage->data;
    }
}

void Session::collect_state_views(ggml_cgraph* graph, std::vector<ggml_tensor*>& out) const {
    out.clear();
    if (state_specs.empty()) return;
    std::vector<const ggml_tensor*> templates;
    for (const StateSpec& spec : state_specs)
        templates.push_back(state_container->get_tensor_by_name(spec.name).tensor);
    const int n = ggml_graph_n_nodes(graph);
    for (int i = 0; i < n; ++i) {
        ggml_tensor* node = ggml_graph_node(graph, i);
        for (const ggml_tensor* src = node->view_src; src; src = src->view_src) {
            if (std::find(templates.begin(), templates.end(), src) != templates.end()) {
                out.push_back(node);
                break;
            }
        }
    }
}

}  // namespace ggml_runtime
