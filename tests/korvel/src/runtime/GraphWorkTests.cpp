#include <gtest/gtest.h>

#include <ggml.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/ggml/graph_work.h"

namespace {

// Builds a graph of metadata only (no data is allocated) and measures it.
ggml_runtime::GraphWork work_of(const std::function<ggml_tensor*(ggml_context*)>& build) {
    ggml_init_params params{64 * 1024 * 1024, nullptr, true};
    ggml_context* ctx = ggml_init(params);
    ggml_cgraph* graph = ggml_new_graph_custom(ctx, 8192, false);
    ggml_build_forward_expand(graph, build(ctx));
    const ggml_runtime::GraphWork work = ggml_runtime::graph_work(graph);
    ggml_free(ctx);
    return work;
}

// `layers` linear layers of width d over n frames, each with a bias add and a relu.
ggml_tensor* linear_stack(ggml_context* ctx, int64_t d, int64_t n, int layers) {
    ggml_tensor* x = ggml_new_tensor_2d(ctx, GGML_TYPE_F32, d, n);
    for (int i = 0; i < layers; ++i) {
        ggml_tensor* w = ggml_new_tensor_2d(ctx, GGML_TYPE_F32, d, d);
        ggml_tensor* b = ggml_new_tensor_1d(ctx, GGML_TYPE_F32, d);
        x = ggml_relu(ctx, ggml_add(ctx, ggml_mul_mat(ctx, w, x), b));
    }
    return x;
}

}  // namespace

TEST(GraphWork, CountsProductsTwicePlusTheirMatrixReadAndSkipsViews) {
    const ggml_runtime::GraphWork work = work_of([](ggml_context* ctx) {
        ggml_tensor* a = ggml_new_tensor_2d(ctx, GGML_TYPE_F32, 96, 64);  // K = 96, M = 64
        ggml_tensor* b = ggml_new_tensor_2d(ctx, GGML_TYPE_F32, 96, 10);  // N = 10
        ggml_tensor* y = ggml_mul_mat(ctx, a, b);                         // (64, 10)
        return ggml_transpose(ctx, ggml_reshape_2d(ctx, y, 32, 20));
    });
    EXPECT_EQ(work.nodes, 1);
    EXPECT_DOUBLE_EQ(work.operations, 2.0 * 96 * 64 * 10 + 6.0 * 96 * 64 * 4);
    // Achieved rates divide the arithmetic alone: the read is a cost, not work done.
    EXPECT_DOUBLE_EQ(work.arithmetic, 2.0 * 96 * 64 * 10);
}

TEST(GraphWork, SmallGraphsRunOnOneThreadAndLargeOnesOnAll) {
    struct Case {
        std::string what;
        int64_t d, n;
        int layers, most, threads;
    };
    const std::vector<Case> cases = {
        // A voice-activity window: many nodes of a few thousand operations each.
        {"tiny nodes", 64, 3, 30, 4, 1},
        {"tiny nodes, one thread allowed", 64, 3, 30, 1, 1},
        // Nodes large enough to share, but little work in all: a second thread, not four.
        {"small graph", 256, 64, 6, 4, 2},
        // An encoder's worth: every thread allowed, and no more.
        {"large graph", 512, 500, 8, 4, 4},
        {"large graph, eight allowed", 512, 500, 8, 8, 8},
        {"large graph, one allowed", 512, 500, 8, 1, 1},
        // A transducer's decoder step: big matrices over a few rows, whose reading from memory, not
        // their arithmetic, takes the time.
        {"few rows over large matrices", 1280, 4, 4, 4, 4},
    };
    for (const Case& c : cases) {
        const ggml_runtime::GraphWork work =
            work_of([&](ggml_context* ctx) { return linear_stack(ctx, c.d, c.n, c.layers); });
        EXPECT_EQ(work.nodes, 3 * c.layers) << c.what;
        EXPECT_EQ(ggml_runtime::threads_for_work(work, c.most), c.threads) << c.what;
    }
}

TEST(GraphWork, AGraphWithNothingToComputeRunsOnOneThread) {
    const ggml_runtime::GraphWork work = work_of(
        [](ggml_context* ctx) { return ggml_reshape_1d(ctx, ggml_new_tensor_2d(ctx, GGML_TYPE_F32, 4, 4), 16); });
    EXPECT_EQ(work.nodes, 0);
    EXPECT_EQ(ggml_runtime::threads_for_work(work, 4), 1);
}
