// The pinned ggml builds, finds its CPU device without loading backends dynamically, and computes.
#include <ggml-backend.h>
#include <ggml-cpu.h>
#include <ggml.h>
#include <gtest/gtest.h>

#include <vector>

TEST(GgmlSmoke, CpuDeviceIsRegisteredStatically) {
    ggml_backend_dev_t dev = ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU);
    ASSERT_NE(dev, nullptr);
    EXPECT_NE(ggml_backend_reg_by_name("BLAS"), nullptr) << "the BLAS backend is built in";
}

TEST(GgmlSmoke, CpuBackendMultipliesMatrices) {
    ggml_backend_t backend = ggml_backend_cpu_init();
    ASSERT_NE(backend, nullptr);

    ggml_init_params params{ggml_tensor_overhead() * 8 + ggml_graph_overhead(), nullptr, true};
    ggml_context* ctx = ggml_init(params);
    // a: 2x3 (ne0 = 3 columns, ne1 = 2 rows); b: 4x3; ggml_mul_mat(a, b) = b * a^T -> 4x2.
    ggml_tensor* a = ggml_new_tensor_2d(ctx, GGML_TYPE_F32, 3, 2);
    ggml_tensor* b = ggml_new_tensor_2d(ctx, GGML_TYPE_F32, 3, 4);
    ggml_tensor* c = ggml_mul_mat(ctx, a, b);
    ggml_backend_buffer_t buf = ggml_backend_alloc_ctx_tensors(ctx, backend);
    ASSERT_NE(buf, nullptr);

    const std::vector<float> av{1, 2, 3, 4, 5, 6};
    const std::vector<float> bv{1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
    ggml_backend_tensor_set(a, av.data(), 0, av.size() * sizeof(float));
    ggml_backend_tensor_set(b, bv.data(), 0, bv.size() * sizeof(float));

    ggml_cgraph* graph = ggml_new_graph(ctx);
    ggml_build_forward_expand(graph, c);
    ASSERT_EQ(ggml_backend_graph_compute(backend, graph), GGML_STATUS_SUCCESS);

    ASSERT_EQ(c->ne[0], 2);
    ASSERT_EQ(c->ne[1], 4);
    std::vector<float> out(8);
    ggml_backend_tensor_get(c, out.data(), 0, out.size() * sizeof(float));
    const std::vector<float> expected{1, 4, 2, 5, 3, 6, 6, 15};
    EXPECT_EQ(out, expected);

    ggml_backend_buffer_free(buf);
    ggml_free(ctx);
    ggml_backend_free(backend);
}
