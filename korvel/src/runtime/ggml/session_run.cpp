// Session::run: the signature key, the graph cache and the execution of one graph.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

#include "runtime/ggml/diagnostics.h"
#include "runtime/ggml/log.h"
#include "runtime/ggml/module.h"
#include "runtime/ggml/session.h"
#include "runtime/ggml/session_cache.h"

namespace ggml_runtime {

namespace {

constexpr const char* kFile = "korvel/src/runtime/ggml/session";
constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

struct Fnv1a {
    uint64_t hash = kFnvOffset;
    void mix(uint64_t value) { hash = (hash ^ value) * kFnvPrime; }
    void mix_bytes(const std::string& text) {
        for (unsigned char c : text) mix(c);
        mix(0);
    }
};

// Resets the scheduler however run_impl ends, so no allocation is held between runs.
struct SchedResetGuard {
    ggml_backend_sched_t sched = nullptr;
    ~SchedResetGuard() {
        if (sched) ggml_backend_sched_reset(sched);
    }
};

size_t measured_size(size_t x) {
    const size_t grown = static_cast<size_t>(std::floor(1.05 * static_cast<double>(x))) + 65536;
    return (grown + 4095) / 4096 * 4096;
}

double ms_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

size_t host_bytes(const Session::Input& input) {
    size_t bytes = ggml_row_size(input.type, input.shape.empty() ? 1 : input.shape[0]);
    for (size_t i = 1; i < input.shape.size() && i < 4; ++i) bytes *= static_cast<size_t>(input.shape[i]);
    return bytes;
}

ggml_backend_buffer_t buffer_of(const ggml_tensor* t) {
    while (t && !t->buffer) t = t->view_src;
    return t ? t->buffer : nullptr;
}

// The first session backend that lives on the device of the tensor's buffer and accepts its type.
ggml_backend_t backend_for(const std::vector<ggml_backend_t>& backends, const ggml_tensor* t) {
    ggml_backend_buffer_t buffer = buffer_of(t);
    if (!buffer) return nullptr;
    ggml_backend_buffer_type_t buft = ggml_backend_buffer_get_type(buffer);
    ggml_backend_dev_t device = ggml_backend_buft_get_device(buft);
    for (ggml_backend_t backend : backends) {
        if (ggml_backend_get_device(backend) == device && ggml_backend_supports_buft(backend, buft))
            return backend;
    }
    return nullptr;
}

const char* first_output_name(const TensorBag& outputs) {
    if (outputs.tensor_count() == 0 || !outputs.tensors[0].tensor) return "?";
    return ggml_get_name(outputs.tensors[0].tensor);
}

ggml_cgraph* expand_graph_into(const TensorBag& inputs, const TensorBag& outputs, size_t size,
                               std::vector<uint8_t>& memory) {
    const size_t needed = ggml_graph_overhead_custom(size, false) + 4096;
    if (memory.capacity() < needed) {
        std::vector<uint8_t> fresh(std::max(needed, 2 * memory.capacity()), 0);
        memory.swap(fresh);
    } else {
        std::fill_n(memory.data(), std::min(needed, memory.size()), 0);
    }
    memory.resize(needed);
    ggml_init_params params{needed, memory.data(), true};
    ggml_context* ctx = ggml_init(params);
    if (!ctx) throw std::runtime_error("failed to create ggml context");
    ggml_cgraph* graph = ggml_new_graph_custom(ctx, size, false);
    for (const ggml_bf_tensor& input : inputs.tensors) ggml_set_input(input.tensor);
    for (const ggml_bf_tensor& output : outputs.tensors) {
        for (ggml_tensor* t = output.tensor; t; t = t->view_src) ggml_set_output(t);
        ggml_build_forward_expand(graph, output.tensor);
    }
    ggml_free(ctx);
    return graph;
}

constexpr int kComputeThreads = 4;
std::atomic<int> g_threads_override{0};
std::atomic<bool> g_threads_by_work{true};

void set_backend_threads(ggml_backend_sched_t sched, int threads) {
    const int n = ggml_backend_sched_get_n_backends(sched);
    for (int i = 0; i < n; ++i) {
        ggml_backend_t backend = ggml_backend_sched_get_backend(sched, i);
        ggml_backend_dev_t device = ggml_backend_get_device(backend);
        if (!device) continue;
        ggml_backend_reg_t reg = ggml_backend_dev_backend_reg(device);
        if (!reg) continue;
        using SetThreads = void (*)(ggml_backend_t, int);
        auto set_threads = reinterpret_cast<SetThreads>(
            ggml_backend_reg_get_proc_address(reg, "ggml_backend_set_n_threads"));
        if (set_threads) set_threads(backend, threads);
    }
}

}  // namespace

void set_compute_threads_override(int threads) {
    g_threads_override.store(threads > 0 ? threads : 0);
}

void set_threads_by_work(bool enabled) {
    g_threads_by_work.store(enabled);
}

int compute_threads() {
    const int n = g_threads_override.load();
    return n > 0 ? n : kComputeThreads;
}

bool Session::InputSignature::operator==(const InputSignature& other) const {
    return name == other.name && type == other.type && std::equal(ne, ne + 4, other.ne) &&
           persistent == other.persistent && has_device == other.has_device &&
           device_address == other.device_address;
}

void Session::run(const std::vector<Input>& inputs, std::vector<Output>& outputs, SessionState* state) {
    std::lock_guard lock(manager.mutex);
    if (!setup_done_) throw std::runtime_error("Session::run: setup has not completed");

    // Binding flags are checked on every run, not only when a graph is built for them.
    for (const Input& input : inputs) {
        if (input.persistent && input.device)
            throw std::runtime_error(
                format("Session::Input '%s': persistent and device bindings are mutually exclusive",
                       input.name.c_str()));
        if (input.device && input.upload)
            throw std::runtime_error(format(
                "Session::Input '%s': device input cannot be persistent or uploaded", input.name.c_str()));
    }

    // Signature and key, computed under the lock so that they match the cache they index.
    Fnv1a key;
    std::vector<InputSignature> signature;
    signature.reserve(inputs.size());
    for (const Input& input : inputs) {
        InputSignature sig;
        sig.persistent = input.persistent;
        if (input.persistent) {
            ggml_tensor* t = weights->get_tensor_by_name(input.name).tensor;
            sig.name = ggml_get_name(t);
            sig.type = static_cast<uint32_t>(t->type);
            std::copy_n(t->ne, 4, sig.ne);
        } else {
            sig.name = input.name;
            sig.type = static_cast<uint32_t>(input.type);
            for (size_t i = 0; i < input.shape.size() && i < 4; ++i) sig.ne[i] = input.shape[i];
        }
        key.mix_bytes(sig.name);
        key.mix(sig.type);
        for (int64_t d : sig.ne) key.mix(static_cast<uint64_t>(d));
        if (input.device) {
            if (!input.device->valid())
                throw std::runtime_error(
                    format("Session::Input '%s': invalid device tensor handle", input.name.c_str()));
            sig.has_device = true;
            sig.device_address =
                reinterpret_cast<uintptr_t>(input.device->tensor->data) + input.device->offset;
            key.mix(sig.device_address);
        }
        signature.push_back(std::move(sig));
    }

    BuildInputs build_inputs = [&inputs](Session* session, TensorContainer* c) {
        TensorBag bag;
        for (const Input& input : inputs) {
            const char* name = input.name.c_str();
            if (input.persistent) {
                if (input.device)
                    throw std::runtime_error(format(
                        "Session::Input '%s': persistent and device bindings are mutually exclusive", name));
                bag.add_tensor(session->weights->get_tensor_by_name(input.name));
                continue;
            }
            const auto& s = input.shape;
            ggml_bf_tensor t;
            switch (s.size()) {
                case 1:
                    t = c->create_tensor_1d(input.name, input.type, s[0]);
                    break;
                case 2:
                    t = c->create_tensor_2d(input.name, input.type, s[0], s[1]);
                    break;
                case 3:
                    t = c->create_tensor_3d(input.name, input.type, s[0], s[1], s[2]);
                    break;
                case 4:
                    t = c->create_tensor_4d(input.name, input.type, s[0], s[1], s[2], s[3]);
                    break;
                default:
                    throw std::runtime_error(format(
                        "Session::Input '%s': shape rank %zu unsupported (need 1..4)", name, s.size()));
            }
            if (input.device) {
                const DeviceTensor& d = *input.device;
                if (input.upload)
                    throw std::runtime_error(
                        format("Session::Input '%s': device input cannot be persistent or uploaded", name));
                if (!d.valid() || d.tensor->type != input.type)
                    throw std::runtime_error(
                        format("Session::Input '%s': invalid device tensor or dtype mismatch", name));
                const size_t bytes = host_bytes(input);
                const size_t source = ggml_nbytes(d.tensor);
                if (d.offset > source || bytes > source - d.offset) {
                    throw std::runtime_error(
                        format("Session::Input '%s': device range [%zu, %zu) exceeds source size %zu", name,
                               static_cast<size_t>(d.offset), static_cast<size_t>(d.offset) + bytes, source));
                }
                if (t.buft != d.buft)
                    throw std::runtime_error(format(
                        "Session::Input '%s': device buffer type does not match session placement", name));
                t.tensor->buffer = d.tensor->buffer;
                t.tensor->data = static_cast<char*>(d.tensor->data) + d.offset;
            }
            bag.add_tensor(t);
        }
        return bag;
    };

    UploadInputs upload_inputs = [&inputs](Session* session, TensorContainer* c) {
        bool issued_async = false;
        for (const Input& input : inputs) {
            if (input.device || !input.upload) continue;
            const char* name = input.name.c_str();
            ggml_tensor* t = (input.persistent ? session->weights->get_tensor_by_name(input.name)
                                               : c->get_tensor_by_name(input.name))
                                 .tensor;
            const size_t bytes = host_bytes(input);
            if (bytes != ggml_nbytes(t))
                throw std::runtime_error(
                    format("Session::Input '%s': host size %zu != declared tensor size %zu", name, bytes,
                           ggml_nbytes(t)));
            if (bytes > 0 && !input.data)
                throw std::runtime_error(format("Session::Input '%s': upload without host data", name));
            ggml_backend_t backend = backend_for(session->backends, t);
            if (backend && !input.sync_upload) {
                ggml_backend_tensor_set_async(backend, t, input.data, 0, bytes);
                issued_async = true;
            } else {
                ggml_backend_tensor_set(t, input.data, 0, bytes);
            }
        }
        return issued_async;
    };

    ReadOutputs read_outputs = [&outputs](Session* session, const TensorBag& bag, TensorContainer* c) {
        bool read_back = false;
        for (Output& output : outputs) {
            const bool by_index = output.index >= 0;
            const bool by_name = !output.name.empty();
            if (by_index == by_name)
                throw std::runtime_error(
                    "Session::Output: exactly one of `index` (>=0) or `name` must be set");
            ggml_bf_tensor t;
            if (by_name) {
                t = c->get_tensor_by_name(output.name);
            } else {
                if (static_cast<size_t>(output.index) >= bag.tensor_count())
                    throw std::runtime_error(
                        format("Session::Output index %d out of range (graph has %zu outputs)", output.index,
                               bag.tensor_count()));
                t = bag.tensors[static_cast<size_t>(output.index)];
            }
            if (output.device) *output.device = DeviceTensor{t.tensor, t.buft, 0};
            if (!output.device && !output.data)
                throw std::runtime_error(
                    "Session::Output requires a host buffer or a device tensor destination");
            if (output.data) {
                const size_t size = ggml_nbytes(t.tensor);
                if (output.capacity < size)
                    throw std::runtime_error(
                        format("Session::Output buffer too small for tensor (have %zu, need %zu)",
                               output.capacity, size));
                ggml_backend_t backend = backend_for(session->backends, t.tensor);
                if (backend) {
                    ggml_backend_tensor_get_async(backend, t.tensor, output.data, 0, size);
                } else {
                    ggml_backend_tensor_get(t.tensor, output.data, 0, size);
                }
                read_back = true;
            }
            std::copy_n(t.tensor->ne, 4, output.ne);
        }
        return read_back;
    };

    run_impl(key.hash, std::move(signature), build_inputs, upload_inputs, read_outputs, state);
}

Session::CachedRun& Session::build_cache_entry(uint64_t key, std::vector<InputSignature> signature,
                                               const BuildInputs& build_inputs) {
    while (graph_cache.size() >= graph_cache_capacity && !cache_order.empty()) {
        graph_cache.erase(cache_order.front());
        cache_order.erase(cache_order.begin());
    }

    // Measuring pass: the metadata the graph needs, so that cached graphs stay small.
    TensorContainer::Measure measured;
    {
        TensorContainer probe(buft_list, TensorContainer::ArenaSizes{});
        TensorBag probe_inputs = build_inputs(this, &probe);
        root->build_graph(this, probe_inputs, &probe);
        measured = probe.measure();
    }
    TensorContainer::ArenaSizes sizes;
    sizes.temp_ctx_size = measured_size(measured.temp_ctx_bytes);
    sizes.ctx_size = 4194304;
    for (const auto& [buft, bytes] : measured.bytes_by_buft)
        sizes.ctx_size_by_buft[buft] = measured_size(bytes);
    sizes.named_only = true;

    auto entry = std::make_unique<CachedRun>();
    entry->signature = std::move(signature);
    entry->container = std::make_unique<TensorContainer>(buft_list, std::move(sizes));
    entry->inputs = build_inputs(this, entry->container.get());
    entry->outputs = root->build_graph(this, entry->inputs, entry->container.get());
    entry->container->allocate_tensors_on_backend_buffers();
    entry->container->free_temp_ctx();

    ggml_cgraph* probe_graph =
        expand_graph_into(entry->inputs, entry->outputs, kSchedGraphSize, probe_graph_mem);
    const size_t k = static_cast<size_t>(ggml_graph_n_nodes(probe_graph));
    entry->graph = expand_graph_into(entry->inputs, entry->outputs, std::min(2 * k + 2048, kSchedGraphSize),
                                     entry->graph_mem);
    collect_state_views(entry->graph, entry->state_views);
    entry->work = graph_work(entry->graph);

    const int n = ggml_graph_n_nodes(entry->graph);
    if (n >= 62260) {
        throw std::runtime_error(
            format("graph has %d nodes, above %.0f%% of scheduler cap %zu — bump kSchedGraphSize in session",
                   n, 95.0, kSchedGraphSize));
    }
    if (n >= 52429) {
        log_internal(
            GGML_LOG_LEVEL_WARN, kFile, __LINE__, "run_impl",
            "graph has %d nodes, above %.0f%% of scheduler cap %zu — consider bumping kSchedGraphSize\n", n,
            80.0, kSchedGraphSize);
    }
    if (memstats_enabled()) {
        std::fprintf(stderr,
                     "[memstats] cache-entry out=%-20s nodes=%d graph_meta=%.2f MB device_arenas=%.2f MB "
                     "(entries now %zu)\n",
                     first_output_name(entry->outputs), n, entry->graph_mem.size() / 1048576.0,
                     entry->container->total_backend_buffer_bytes() / 1048576.0, graph_cache.size() + 1);
        entry->container->dump_largest_tensors(12);
    }
    ++cache_misses_;
    CachedRun& stored = *entry;
    graph_cache[key] = std::move(entry);
    cache_order.push_back(key);
    return stored;
}

void Session::run_impl(uint64_t key, std::vector<InputSignature> signature, const BuildInputs& build_inputs,
                       const UploadInputs& upload_inputs, const ReadOutputs& read_outputs,
                       SessionState* state) {
    static const bool timing = timing_enabled();
    static const bool capture = schedule_capture_enabled();
    if (state) bind_state_locked(state);

    CachedRun* entry = nullptr;
    bool fresh = false;
    if (auto it = graph_cache.find(key); it != graph_cache.end()) {
        // A stale epoch or a key collision with another signature is a miss.
        if (it->second->epoch == alloc_epoch && it->second->signature == signature) {
            entry = it->second.get();
            cache_order.erase(std::find(cache_order.begin(), cache_order.end(), key));
            cache_order.push_back(key);
        } else {
            cache_order.erase(std::find(cache_order.begin(), cache_order.end(), key));
            graph_cache.erase(it);
        }
    }
    if (!entry) {
        entry = &build_cache_entry(key, std::move(signature), build_inputs);
        fresh = true;
    }

    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    const bool issued_async = upload_inputs(this, entry->container.get());
    const auto t1 = Clock::now();
    const int n_nodes = ggml_graph_n_nodes(entry->graph);

    const bool scheduled = fresh || state || !entry->direct || !entry->state_views.empty();
    if (!scheduled) {
        const auto t2 = Clock::now();
        if (ggml_backend_graph_compute_async(entry->direct_backend, entry->graph) != GGML_STATUS_SUCCESS) {
            log_internal(GGML_LOG_LEVEL_ERROR, kFile, __LINE__, "run_impl",
                         "Failed to compute graph (direct)\n");
            throw std::runtime_error("failed to compute graph");
        }
        const auto t3 = Clock::now();
        const bool read_back = read_outputs(this, entry->outputs, entry->container.get());
        if (issued_async || read_back) ggml_backend_synchronize(entry->direct_backend);
        const auto t4 = Clock::now();
        if (timing) {
            std::fprintf(
                stderr,
                "[timing] session out=%-20s nodes=%d in=%.2f direct compute=%.2f out=%.2f total=%.2f ms\n",
                first_output_name(entry->outputs), n_nodes, ms_between(t0, t1), ms_between(t2, t3),
                ms_between(t3, t4), ms_between(t0, t4));
        }
        return;
    }

    if (state) {
        for (ggml_tensor* view : entry->state_views) {
            view->buffer = nullptr;
            view->data = nullptr;
        }
    }
    SchedResetGuard guard{sched};
    if (!ggml_backend_sched_alloc_graph(sched, entry->graph)) {
        log_internal(GGML_LOG_LEVEL_ERROR, kFile, __LINE__, "run_impl", "Failed to allocate graph\n");
        throw std::runtime_error("failed to allocate graph");
    }

    entry->direct = false;
    entry->direct_backend = nullptr;
    last_split_count = ggml_backend_sched_get_n_splits(sched);
    if (last_split_count == 1 && n_nodes > 0) {
        ggml_backend_t first = ggml_backend_sched_get_tensor_backend(sched, ggml_graph_node(entry->graph, 0));
        ggml_backend_dev_t device = first ? ggml_backend_get_device(first) : nullptr;
        if (device && ggml_backend_dev_type(device) != GGML_BACKEND_DEVICE_TYPE_CPU) {
            bool all_supported = true;
            for (int i = 0; i < n_nodes && all_supported; ++i) {
                ggml_tensor* node = ggml_graph_node(entry->graph, i);
                if ((node->flags & GGML_TENSOR_FLAG_COMPUTE) && !ggml_backend_supports_op(first, node))
                    all_supported = false;
            }
            if (all_supported) {
                entry->direct = true;
                entry->direct_backend = first;
            }
        }
    }

    compute_buffer_sizes.resize(backends.size(), 0);
    bool changed = false;
    for (size_t i = 0; i < backends.size(); ++i) {
        const size_t size = ggml_backend_sched_get_buffer_size(sched, backends[i]);
        if (size != compute_buffer_sizes[i]) changed = true;
        compute_buffer_sizes[i] = size;
    }
    if (changed) ++alloc_epoch;
    entry->epoch = alloc_epoch;

    if (capture && entry->schedule.empty()) {
        if (memstats_enabled()) {
            for (size_t i = 0; i < backends.size(); ++i) {
                if (compute_buffer_sizes[i] == 0) continue;
                std::fprintf(stderr, "[memstats] sched-compute-buffer backend=%s size=%.2f MB\n",
                             ggml_backend_name(backends[i]), compute_buffer_sizes[i] / 1048576.0);
            }
        }
        for (int i = 0; i < n_nodes; ++i) {
            ggml_tensor* node = ggml_graph_node(entry->graph, i);
            ggml_backend_t assigned = ggml_backend_sched_get_tensor_backend(sched, node);
            entry->schedule.push_back(
                NodeAssignment{ggml_op_name(node->op), ggml_get_name(node),
                               assigned ? ggml_backend_name(assigned) : "<unassigned>"});
        }
    }

    const auto t2 = Clock::now();
    const int threads =
        g_threads_by_work.load() ? threads_for_work(entry->work, compute_threads()) : compute_threads();
    set_backend_threads(sched, threads);
    if (ggml_backend_sched_graph_compute_async(sched, entry->graph) != GGML_STATUS_SUCCESS) {
        log_internal(GGML_LOG_LEVEL_ERROR, kFile, __LINE__, "run_impl", "Failed to compute graph\n");
        throw std::runtime_error("failed to compute graph");
    }
    const auto t3 = Clock::now();
    read_outputs(this, entry->outputs, entry->container.get());
    ggml_backend_sched_synchronize(sched);
    const auto t4 = Clock::now();
    operations_run_ += entry->work.arithmetic;
    compute_seconds_ += std::chrono::duration<double>(t4 - t2).count();
    if (timing) {
        std::fprintf(
            stderr,
            "[timing] session out=%-20s nodes=%d mops=%.1f threads=%d in=%.2f alloc=%.2f compute=%.2f out=%.2f "
            "total=%.2f ms\n",
            first_output_name(entry->outputs), n_nodes, entry->work.arithmetic * 1e-6, threads,
            ms_between(t0, t1), ms_between(t1, t2),
            ms_between(t2, t3), ms_between(t3, t4), ms_between(t0, t4));
    }
}

void Session::dump_schedule(std::ostream& stream, const std::string& label) const {
    stream << "== " << label << " ==\n";
    std::vector<const NodeAssignment*> rows;
    size_t entries_with_rows = 0;
    for (uint64_t key : cache_order) {
        auto it = graph_cache.find(key);
        if (it == graph_cache.end() || it->second->schedule.empty()) continue;
        ++entries_with_rows;
        for (const NodeAssignment& row : it->second->schedule) rows.push_back(&row);
    }
    if (rows.empty()) {
        stream << "  <no snapshot — call Session::run() first>\n\n";
        return;
    }
    stream << "cached graphs: " << entries_with_rows << "\n";

    std::vector<std::pair<std::string, size_t>> per_backend;
    size_t longest_backend = 0;
    for (const NodeAssignment* row : rows) {
        auto it = std::find_if(per_backend.begin(), per_backend.end(),
                               [&](const auto& p) { return p.first == row->backend; });
        if (it == per_backend.end()) {
            per_backend.emplace_back(row->backend, 1);
        } else {
            ++it->second;
        }
        longest_backend = std::max(longest_backend, row->backend.size());
    }
    stream << "backend summary:\n";
    for (const auto& [name, count] : per_backend) {
        stream << "  " << name << ":" << std::string(longest_backend - name.size(), ' ') << " " << count
               << " nodes\n";
    }

    const size_t shown = std::min<size_t>(20, rows.size());
    size_t op_width = 0, name_width = 0;
    for (size_t i = 0; i < shown; ++i) {
        op_width = std::max(op_width, rows[i]->op.size());
        name_width = std::max(name_width, rows[i]->name.size());
    }
    stream << "sample (first " << shown << " of " << rows.size() << " nodes):\n";
    for (size_t i = 0; i < shown; ++i) {
        const NodeAssignment& row = *rows[i];
        stream << "  " << row.op << std::string(op_width - row.op.size(), ' ') << "  " << row.name
               << std::string(name_width - row.name.size(), ' ') << "  -> " << row.backend << "\n";
    }

    const bool cpu_only =
        std::all_of(rows.begin(), rows.end(), [](const NodeAssignment* r) { return r->backend == "CPU"; });
    if (cpu_only) {
        stream << "CPU-only run (no GPU backend to fall back from) ✓\n\n";
        return;
    }
    std::map<std::string, std::pair<size_t, std::string>> fallback;
    for (const NodeAssignment* row : rows) {
        if (row->backend != "CPU") continue;
        auto [it, inserted] = fallback.emplace(row->op, std::make_pair(size_t{0}, row->name));
        ++it->second.first;
    }
    if (fallback.empty()) {
        stream << "CPU-fallback ops (none) ✓\n\n";
        return;
    }
    stream << "CPU-fallback ops ✗:\n";
    for (const auto& [op, info] : fallback) {
        stream << "  " << op << "  x" << info.first;
        if (!info.second.empty()) stream << "  (e.g. " << info.second << ")";
        stream << "\n";
    }
    stream << "\n";
}

}  // namespace ggml_runtime
