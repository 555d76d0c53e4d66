// Runs with KORVEL_SCHEDULE_CAPTURE set.
#include <gtest/gtest.h>

#include <cstdlib>

#include <sstream>
#include <string>

#include "RuntimeTestSupport.h"

// The switch is set before the library first reads it; each test executable is its own process.
[[maybe_unused]] static const bool kSwitchSet = setenv("KORVEL_SCHEDULE_CAPTURE", "yes", 1) == 0;

using ggml_runtime::Session;

TEST(ScheduleCaptureSwitch, DumpShowsThePlacementOfEveryCachedGraph) {
    korvel_test::SumModule module;
    Session session(korvel_test::cpu_manager(), &module, nullptr);
    session.setup();
    const std::vector<float> a(4, 1.0f), b(4, 2.0f);
    std::vector<float> y(4);
    std::vector<Session::Output> out{korvel_test::host_output(0, y)};
    session.run({korvel_test::host_input("a", a, {4}), korvel_test::host_input("b", b, {4})}, out);
    session.run({korvel_test::host_input("a", a, {2}), korvel_test::host_input("b", b, {2})}, out);
    std::ostringstream dump;
    session.dump_schedule(dump, "sum");
    const std::string text = dump.str();
    EXPECT_EQ(
        text.rfind(
            "== sum ==\ncached graphs: 2\nbackend summary:\n  CPU: 6 nodes\nsample (first 6 of 6 nodes):\n",
            0),
        0u)
        << text;
    EXPECT_NE(text.find("  SCALE  node_1  -> CPU\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CPU-only run (no GPU backend to fall back from) ✓\n\n"), std::string::npos) << text;
}

TEST(ScheduleCaptureSwitch, NodesLeftOnTheCpuBesideAnAcceleratorAreListed) {
    // A product large enough for the BLAS backend followed by a scale that only the CPU runs.
    class ProductThenScale : public ggml_runtime::Module {
      public:
        void define_tensors(Session* s) override {
            s->weights->create_tensor_2d("w", GGML_TYPE_F32, 128, 96);
        }
        void set_data(Session* s) override {
            const std::vector<float> w(128 * 96, 0.01f);
            ggml_backend_tensor_set(s->weights->get_tensor_by_name("w").tensor, w.data(), 0,
                                    w.size() * sizeof(float));
        }
        ggml_runtime::TensorBag build_graph(Session* s, ggml_runtime::TensorBag in,
                                            ggml_runtime::TensorContainer* g) override {
            const auto w = s->weights->get_tensor_by_name("w");
            ggml_context* ctx = g->get_ctx_of_buffer_type(w.buft).ctx;
            ggml_tensor* product = ggml_mul_mat(ctx, w.tensor, in.get_tensor(0).tensor);
            ggml_set_name(product, "product");
            ggml_tensor* scaled = ggml_scale(ctx, product, 2.0f);
            ggml_set_name(scaled, "scaled");
            ggml_runtime::TensorBag out;
            out.add_tensor({scaled, w.buft});
            return out;
        }
    } module;
    Session session(korvel_test::cpu_manager(), &module, nullptr);
    session.setup();
    const std::vector<float> x(128 * 64, 1.0f);
    std::vector<float> y(96 * 64);
    std::vector<Session::Output> out{korvel_test::host_output(0, y)};
    session.run({korvel_test::host_input("x", x, {128, 64})}, out);
    std::ostringstream dump;
    session.dump_schedule(dump, "product");
    const std::string text = dump.str();
    EXPECT_NE(text.find("  BLAS: 1 nodes\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  MUL_MAT  product  -> BLAS\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CPU-fallback ops ✗:\n  SCALE  x1  (e.g. scaled)\n\n"), std::string::npos) << text;
}
