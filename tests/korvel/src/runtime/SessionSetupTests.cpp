#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "RuntimeTestSupport.h"
#include "gguf/GgufFixture.h"
#include "runtime/ggml/loader.h"
#include "runtime/ggml/session.h"

using ggml_runtime::ggml_bf_tensor;
using ggml_runtime::GGUFLoader;
using ggml_runtime::Session;
using ggml_runtime::SessionState;
using korvel_test::host_input;
using korvel_test::host_output;

namespace {

using korvel_test::error_of;

// Declares one weight "w" of a chosen type and extents and loads it from the file.
class OneWeight : public ggml_runtime::Module {
  public:
    OneWeight(ggml_type type, std::vector<int64_t> ne) : type_(type), ne_(std::move(ne)) {}
    void define_tensors(Session* s) override {
        if (ne_.size() == 1) s->weights->create_tensor_1d("w", type_, ne_[0]);
        if (ne_.size() == 2) s->weights->create_tensor_2d("w", type_, ne_[0], ne_[1]);
        if (ne_.size() == 3) s->weights->create_tensor_3d("w", type_, ne_[0], ne_[1], ne_[2]);
    }
    void set_data(Session* s) override { s->load_weight("w"); }
    ggml_runtime::TensorBag build_graph(Session* s, ggml_runtime::TensorBag in,
                                        ggml_runtime::TensorContainer* g) override {
        const ggml_bf_tensor w = s->weights->get_tensor_by_name("w");
        ggml_context* ctx = g->get_ctx_of_buffer_type(w.buft).ctx;
        ggml_runtime::TensorBag out;
        out.add_tensor(
            {ggml_add(ctx, in.get_tensor(0).tensor, ggml_cast(ctx, w.tensor, GGML_TYPE_F32)), w.buft});
        return out;
    }

  private:
    ggml_type type_;
    std::vector<int64_t> ne_;
};

// out = x + acc, and acc <- out: a running sum kept in a state tensor.
class Accumulator : public ggml_runtime::Module {
  public:
    void define_tensors(Session* s) override { acc_ = s->create_state_tensor_1d("acc", GGML_TYPE_F32, 3); }
    void set_data(Session*) override {}
    ggml_runtime::TensorBag build_graph(Session*, ggml_runtime::TensorBag in,
                                        ggml_runtime::TensorContainer* g) override {
        const ggml_bf_tensor x = in.get_tensor(0);
        ggml_context* ctx = g->get_ctx_of_buffer_type(x.buft).ctx;
        ggml_tensor* sum = ggml_add(ctx, x.tensor, acc_.tensor);
        ggml_tensor* store = ggml_cpy(ctx, sum, ggml_view_1d(ctx, acc_.tensor, 3, 0));
        ggml_runtime::TensorBag out;
        out.add_tensor({sum, x.buft});
        out.add_tensor({store, x.buft});
        return out;
    }

  private:
    ggml_bf_tensor acc_;
};

class SessionSetupTest : public ::testing::Test {
  protected:
    std::string write(const std::function<void(korvel_test::GgufWriter&)>& fill) {
        korvel_test::GgufWriter writer;
        fill(writer);
        const std::string path = dir_.file("m" + std::to_string(count_++) + ".gguf");
        writer.write(path);
        return path;
    }

    korvel_test::QuietLog quiet_;
    korvel_test::TempDir dir_;
    int count_ = 0;
};

}  // namespace

TEST_F(SessionSetupTest, F32WeightIsConvertedToF16AndFileIsReleased) {
    const std::string path = write([](auto& w) { w.add_f32("w", {4}, {0.5f, -1.0f, 2.0f, 3.0f}); });
    GGUFLoader loader(path);
    OneWeight module(GGML_TYPE_F16, {4});
    Session session(korvel_test::cpu_manager(), &module, &loader);
    session.setup();
    const std::vector<float> x(4, 1.0f);
    std::vector<float> y(4);
    std::vector<Session::Output> out{host_output(0, y)};
    session.run({host_input("x", x, {4})}, out);
    EXPECT_EQ(y, (std::vector<float>{1.5f, 0.0f, 3.0f, 4.0f}));

    std::vector<ggml_fp16_t> half(4);
    session.read_model_tensor("w", half.data(), half.size() * sizeof(ggml_fp16_t));
    EXPECT_EQ(ggml_fp16_to_fp32(half[2]), 2.0f);
    EXPECT_EQ(error_of([&] { session.read_model_tensor("w", half.data(), 7); }),
              "Session::read_model_tensor('w'): buffer too small (have 7, need 8)");

    // A second setup reads the weights again through the reopened file.
    session.setup();
    session.run({host_input("x", x, {4})}, out);
    EXPECT_EQ(y[3], 4.0f);
}

TEST_F(SessionSetupTest, UnsupportedConversionsAndShapesAreRefused) {
    const std::string path = write([](auto& w) { w.add_f16("w", {4}, {1, 2, 3, 4}); });
    GGUFLoader loader(path);
    OneWeight to_bf16(GGML_TYPE_BF16, {4});
    Session session(korvel_test::cpu_manager(), &to_bf16, &loader);
    EXPECT_EQ(error_of([&] { session.setup(); }),
              "load_weight(w): cannot load on-disk dtype 1 into in-memory dtype 30 (only same-dtype copy or "
              "F32<->F16 convert supported)");
    std::vector<float> y(4);
    const std::vector<float> x(4);
    EXPECT_EQ(error_of([&] {
                  std::vector<Session::Output> out{host_output(0, y)};
                  session.run({host_input("x", x, {4})}, out);
              }),
              "Session::run: setup has not completed");

    OneWeight wrong_shape(GGML_TYPE_F16, {5});
    Session shaped(korvel_test::cpu_manager(), &wrong_shape, &loader);
    EXPECT_EQ(error_of([&] { shaped.setup(); }), "load_weight(w): file has 4 elements, declared 5");
}

TEST_F(SessionSetupTest, F16MatricesAreWidenedOnceWithoutAGpu) {
    const std::string path = write([](auto& w) { w.add_f16("w", {4}, {0.5f, -1.0f, 2.0f, 3.0f}); });
    GGUFLoader loader(path);
    Session probe(korvel_test::cpu_manager(), nullptr, &loader);
    EXPECT_EQ(probe.matrix_type(GGML_TYPE_F16), GGML_TYPE_F32) << "BLAS takes the products here";
    EXPECT_EQ(probe.matrix_type(GGML_TYPE_Q8_0), GGML_TYPE_Q8_0);
    EXPECT_EQ(probe.matrix_type(GGML_TYPE_BF16), GGML_TYPE_BF16);
    OneWeight module(GGML_TYPE_F32, {4});
    Session session(korvel_test::cpu_manager(), &module, &loader);
    session.setup();
    std::vector<float> stored(4);
    session.read_model_tensor("w", stored.data(), stored.size() * sizeof(float));
    EXPECT_EQ(stored, (std::vector<float>{0.5f, -1.0f, 2.0f, 3.0f}));
}

TEST_F(SessionSetupTest, WeightsOfAnotherShapeAreRefusedWhateverTheirElementCount) {
    struct Row {
        const char* what;
        std::vector<int64_t> file;
        ggml_type type;
        std::vector<int64_t> declared;
        std::string error;  // empty: loads
    };
    const Row rows[] = {
        {"transposed",
         {6, 4},
         GGML_TYPE_F32,
         {4, 6},
         "load_weight(w): file has shape [6, 4], declared [4, 6]"},
        {"flattened", {24}, GGML_TYPE_F32, {4, 6}, "load_weight(w): file has shape [24], declared [4, 6]"},
        {"folded",
         {4, 1, 2, 3},
         GGML_TYPE_F32,
         {4, 6},
         "load_weight(w): file has shape [4, 1, 2, 3], declared [4, 6]"},
        {"block rows",
         {256, 8},
         GGML_TYPE_Q4_K,
         {32, 64},
         "load_weight(w): file has shape [256, 8], declared [32, 64]"},
        {"unit axes", {4, 1, 6}, GGML_TYPE_F32, {4, 6}, ""},
        {"leading unit axis", {1, 4, 6}, GGML_TYPE_F32, {4, 6}, ""},
        {"same", {256, 8}, GGML_TYPE_Q4_K, {256, 8}, ""},
    };
    for (const Row& r : rows) {
        int64_t n = 1;
        for (int64_t e : r.file) n *= e;
        const std::string path = write([&](auto& w) {
            if (r.type == GGML_TYPE_F32) {
                w.add_f32("w", r.file, std::vector<float>(size_t(n), 1.0f));
            } else {
                const std::vector<uint8_t> zeros(ggml_row_size(r.type, n), 0);
                w.add_tensor("w", r.type, r.file, zeros.data(), zeros.size());
            }
        });
        GGUFLoader loader(path);
        OneWeight module(r.type, r.declared);
        Session session(korvel_test::cpu_manager(), &module, &loader);
        EXPECT_EQ(error_of([&] { session.setup(); }), r.error.empty() ? "<no error>" : r.error) << r.what;
    }
}

TEST_F(SessionSetupTest, DeclaredRowsOfPartialBlocksAreRefused) {
    // A [1, 256, 8] Q4_K file matches a declared [256, 8] row for row, but not one declared [1, 256, 8]:
    // ggml would size that tensor's one-element rows as zero blocks.
    const std::vector<uint8_t> zeros(ggml_row_size(GGML_TYPE_Q4_K, 256 * 8), 0);
    const std::string path = write([&](auto& w) {
        w.add_tensor("w", GGML_TYPE_Q4_K, {256, 8}, zeros.data(), zeros.size());
    });
    GGUFLoader loader(path);
    OneWeight module(GGML_TYPE_Q4_K, {1, 256, 8});
    Session session(korvel_test::cpu_manager(), &module, &loader);
    EXPECT_EQ(error_of([&] { session.setup(); }),
              "load_weight(w): rows of 1 elements are not whole blocks of q4_K");
}

TEST_F(SessionSetupTest, WeightLoadHookSeesEveryWeightAndMayRefuse) {
    const std::string path = write([](auto& w) { w.add_f32("w", {4}, {1, 2, 3, 4}); });
    GGUFLoader loader(path);
    OneWeight module(GGML_TYPE_F32, {4});
    Session session(korvel_test::cpu_manager(), &module, &loader);
    std::vector<std::string> seen;
    session.weight_load_hook = [&](const std::string& name, ggml_bf_tensor& t, GGUFLoader* l) {
        seen.push_back(name);
        EXPECT_EQ(l, &loader);
        EXPECT_NE(t.tensor, nullptr);
    };
    session.setup();
    EXPECT_EQ(seen, std::vector<std::string>{"w"});
    session.weight_load_hook = [](const std::string&, ggml_bf_tensor&, GGUFLoader*) {
        throw std::runtime_error("refused by hook");
    };
    EXPECT_EQ(error_of([&] { session.setup(); }), "refused by hook");
}

TEST_F(SessionSetupTest, StateTensorsKeepARunningSumPerHandle) {
    Accumulator module;
    Session session(korvel_test::cpu_manager(), &module, nullptr);
    session.setup();
    SessionState first = session.make_session_state();
    SessionState second = session.make_session_state();
    ASSERT_FALSE(first.empty());
    const std::vector<float> x{1, 2, 3};
    std::vector<float> y(3);
    auto step = [&](SessionState& state) {
        std::vector<Session::Output> out{host_output(0, y)};
        session.run({host_input("x", x, {3})}, out, &state);
        return y;
    };
    EXPECT_EQ(step(first), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(step(first), (std::vector<float>{2, 4, 6}));
    EXPECT_EQ(step(second), (std::vector<float>{1, 2, 3})) << "handles are independent";
    EXPECT_EQ(step(first), (std::vector<float>{3, 6, 9}));
    session.reset_session_state(first);
    EXPECT_EQ(step(first), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(session.graph_cache_misses(), 1u) << "state handles share the cached graph";

    SessionState empty;
    try {
        session.reset_session_state(empty);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Session::reset_session_state: invalid handle");
    }
}

TEST_F(SessionSetupTest, SessionWithoutStateSpecsMakesAnEmptyStateContainer) {
    korvel_test::ScaleModule module;
    Session session(korvel_test::cpu_manager(), &module, nullptr);
    session.setup();
    SessionState state = session.make_session_state();
    ASSERT_FALSE(state.empty());
    EXPECT_TRUE(state.container->named_tensors().empty());
}
