// Session graph cache: the cost of a miss (build, measure, plan, allocate) against a hit, for a small
// graph (one operation) and a medium one (a stack of 24 linear layers with activations).
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/ggml/backend.h"
#include "runtime/ggml/module.h"
#include "runtime/ggml/session.h"

namespace {

ggml_runtime::BackendManager& manager() {
    static ggml_runtime::BackendManager& m = []() -> ggml_runtime::BackendManager& {
        ggml_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
        static ggml_runtime::BackendManager created(ggml_runtime::Params{false, 0, ""});
        return created;
    }();
    return m;
}

// `layers` of y = relu(W x) on 64 features, weights set without a model file.
class Stack : public ggml_runtime::Module {
  public:
    explicit Stack(int layers) : layers_(layers) {}
    void define_tensors(ggml_runtime::Session* s) override {
        for (int i = 0; i < layers_; ++i)
            s->weights->create_tensor_2d("w" + std::to_string(i), GGML_TYPE_F32, 64, 64);
    }
    void set_data(ggml_runtime::Session* s) override {
        const std::vector<float> values(64 * 64, 1.0f / 64);
        for (int i = 0; i < layers_; ++i)
            ggml_backend_tensor_set(s->weights->get_tensor_by_name("w" + std::to_string(i)).tensor,
                                    values.data(), 0, values.size() * sizeof(float));
    }
    ggml_runtime::TensorBag build_graph(ggml_runtime::Session* s, ggml_runtime::TensorBag in,
                                        ggml_runtime::TensorContainer* g) override {
        const auto x = in.get_tensor(0);
        ggml_context* ctx = g->get_ctx_of_buffer_type(x.buft).ctx;
        ggml_tensor* t = x.tensor;
        if (layers_ == 0) t = ggml_scale(ctx, t, 2.0f);
        for (int i = 0; i < layers_; ++i)
            t = ggml_relu(
                ctx, ggml_mul_mat(ctx, s->weights->get_tensor_by_name("w" + std::to_string(i)).tensor, t));
        ggml_runtime::TensorBag out;
        out.add_tensor({t, x.buft});
        return out;
    }

  private:
    int layers_;
};

void run_cache(benchmark::State& state, bool miss) {
    Stack module(static_cast<int>(state.range(0)));
    ggml_runtime::Session session(manager(), &module, nullptr);
    session.graph_cache_capacity = 1;
    session.setup();
    const std::vector<float> x(64 * 9, 0.5f);
    std::vector<float> y(64 * 9);
    int64_t columns = 8;
    for (auto _ : state) {
        // Alternating shapes with a cache of one: every run builds; a fixed shape always hits.
        if (miss) columns = columns == 8 ? 9 : 8;
        ggml_runtime::Session::Input input;
        input.name = "x";
        input.data = x.data();
        input.shape = {64, columns};
        ggml_runtime::Session::Output output;
        output.index = 0;
        output.data = y.data();
        output.capacity = y.size() * sizeof(float);
        std::vector<ggml_runtime::Session::Output> outputs{output};
        session.run({input}, outputs);
    }
    state.counters["misses"] = static_cast<double>(session.graph_cache_misses());
}

void BM_GraphCacheHit(benchmark::State& state) {
    run_cache(state, false);
}
void BM_GraphCacheMiss(benchmark::State& state) {
    run_cache(state, true);
}

}  // namespace

BENCHMARK(BM_GraphCacheHit)->Arg(0)->Arg(24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GraphCacheMiss)->Arg(0)->Arg(24)->Unit(benchmark::kMicrosecond);
