#pragma once

#include <ggml-backend.h>
#include <ggml.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "korvel/export.h"
#include "runtime/ggml/backend.h"
#include "runtime/ggml/loader.h"
#include "runtime/ggml/tensor_bag.h"
#include "runtime/ggml/tensor_container.h"

namespace ggml_runtime {

class Module;

// Tensor data that stays on a backend. Valid when tensor, buft, the tensor's buffer and its data are
// all set; a copy with a larger offset addresses a sub-range.
struct KORVEL_API DeviceTensor {
    ggml_tensor* tensor = nullptr;
    ggml_backend_buffer_type_t buft = nullptr;
    uint64_t offset = 0;

    bool valid() const;
};

// One set of state tensors of a session; must not outlive the Session that made it.
class KORVEL_API SessionState {
  public:
    SessionState() = default;
    explicit SessionState(std::unique_ptr<TensorContainer> container);
    ~SessionState();
    SessionState(SessionState&&) noexcept;
    SessionState& operator=(SessionState&&) noexcept;

    bool empty() const { return container == nullptr; }

    std::unique_ptr<TensorContainer> container;
};

// Runs one tree of modules on the backends of a BackendManager, with a cache of built graphs keyed by
// the signature of the inputs. setup() once, then run() from any thread.
class KORVEL_API Session {
  public:
    static constexpr size_t kSchedGraphSize = 65536;

    struct Input {
        std::string name;
        ggml_type type = GGML_TYPE_F32;
        const void* data = nullptr;
        std::vector<int64_t> shape;  // innermost first, 1..4 extents
        bool persistent = false;     // the tensor of that name in `weights`
        bool upload = true;          // copy `data` into the tensor on this run
        bool sync_upload = false;    // copy synchronously even when an asynchronous copy is possible
        const DeviceTensor* device = nullptr;  // alias existing device memory instead of host data
    };

    struct Output {
        int32_t index = -1;  // position in the root's output bag, or negative
        std::string name;    // a named tensor of the graph's container, or empty
        void* data = nullptr;
        size_t capacity = 0;
        int64_t ne[4] = {0, 0, 0, 0};    // written by run()
        DeviceTensor* device = nullptr;  // written by run() when set
    };

    struct StateSpec {
        std::string name;
        ggml_type type = GGML_TYPE_F32;
        int n_dims = 1;
        int64_t ne[4] = {1, 1, 1, 1};
    };

    struct NodeAssignment {
        std::string op;
        std::string name;
        std::string backend;
    };

    using WeightLoadHook =
        std::function<void(const std::string& name, ggml_bf_tensor& tensor, GGUFLoader* loader)>;

    Session(BackendManager& manager, Module* root, GGUFLoader* loader);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Declares, allocates and loads the weights and creates the scheduler, under the manager's mutex.
    void setup();
    void init_schedule();
    // Copies one weight from the model file into its declared tensor (called from Module::set_data).
    void load_weight(const std::string& name);
    // The in-memory type of a matrix the file stores as `file_type`. Without a GPU the products run in
    // BLAS, which would widen an F16 weight to F32 on every call: such weights are widened once here.
    ggml_type matrix_type(ggml_type file_type) const;
    void read_model_tensor(const std::string& name, void* dst, size_t capacity);

    // State tensors, declared during define_tensors; each SessionState holds one set of them.
    ggml_bf_tensor create_state_tensor_1d(const std::string& name, ggml_type type, int64_t ne0);
    ggml_bf_tensor create_state_tensor_2d(const std::string& name, ggml_type type, int64_t ne0, int64_t ne1);
    ggml_bf_tensor create_state_tensor_3d(const std::string& name, ggml_type type, int64_t ne0, int64_t ne1,
                                          int64_t ne2);
    SessionState make_session_state();
    void reset_session_state(SessionState& state);
    void bind_state(SessionState* state);
    void collect_state_views(ggml_cgraph* graph, std::vector<ggml_tensor*>& out) const;

    void run(const std::vector<Input>& inputs, std::vector<Output>& outputs, SessionState* state = nullptr);

    void dump_schedule(std::ostream& stream, const std::string& label) const;

    // Observability for tests and benchmarks.
    size_t graph_cache_size() const { return graph_cache.size(); }
    uint64_t graph_cache_misses() const { return cache_misses_; }
    // Arithmetic of every graph run so far (as the graphs' work estimates count it, without the cost of
    // reading matrices) and the time their computes took, for achieved rates.
    double operations_run() const { return operations_run_; }
    double compute_seconds() const { return compute_seconds_; }
    uint64_t current_alloc_epoch() const { return alloc_epoch; }

    Params params;
    std::unique_ptr<TensorContainer> weights;
    std::unique_ptr<TensorContainer> state_container;
    GGUFLoader* loader = nullptr;
    WeightLoadHook weight_load_hook;
    std::vector<StateSpec> state_specs;
    BackendManager& manager;
    Module* root = nullptr;
    BuftList buft_list;
    std::vector<ggml_backend_t> backends;
    ggml_backend_sched_t sched = nullptr;
    // Backend splits of the graph of the latest scheduled run.
    int last_split_count = 0;
    size_t graph_cache_capacity = 4;

  private:
    struct InputSignature;
    struct CachedRun;
    using BuildInputs = std::function<TensorBag(Session*, TensorContainer*)>;
    using UploadInputs = std::function<bool(Session*, TensorContainer*)>;
    using ReadOutputs = std::function<bool(Session*, const TensorBag&, TensorContainer*)>;

    void run_impl(uint64_t key, std::vector<InputSignature> signature, const BuildInputs& build_inputs,
                  const UploadInputs& upload_inputs, const ReadOutputs& read_outputs, SessionState* state);
    CachedRun& build_cache_entry(uint64_t key, std::vector<InputSignature> signature,
                                 const BuildInputs& build_inputs);
    void bind_state_locked(SessionState* state);
    void clear_graph_cache();

    std::vector<uint8_t> probe_graph_mem;
    std::unordered_map<uint64_t, std::unique_ptr<CachedRun>> graph_cache;
    std::vector<uint64_t> cache_order;
    std::vector<size_t> compute_buffer_sizes;
    uint64_t alloc_epoch = 0;
    uint64_t cache_misses_ = 0;
    double operations_run_ = 0;
    double compute_seconds_ = 0;
    bool setup_done_ = false;
};

// An input whose data is copied from host memory on every run: the common case of a graph's inputs.
inline Session::Input host_input(std::string name, ggml_type type, const void* data, std::vector<int64_t> shape) {
    Session::Input in;
    in.name = std::move(name);
    in.type = type;
    in.data = data;
    in.shape = std::move(shape);
    return in;
}

// Compute threads of every session's backends: 4, the product's count. Only benchmarks change it, to
// measure other counts; 0 restores the default. Not exported from the shared library.
KORVEL_HIDDEN void set_compute_threads_override(int threads);
KORVEL_HIDDEN int compute_threads();
// Whether a graph runs on as many of those threads as its work can use (the default) or on all of them;
// benchmarks turn it off to measure against the fixed count in the same run.
KORVEL_HIDDEN void set_threads_by_work(bool enabled);

}  // namespace ggml_runtime
