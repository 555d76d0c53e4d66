#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "RuntimeTestSupport.h"
#include "runtime/ggml/session.h"

using ggml_runtime::DeviceTensor;
using ggml_runtime::Session;
using korvel_test::host_input;
using korvel_test::host_output;
using korvel_test::ScaleModule;
using korvel_test::SumModule;

namespace {

std::string run_error(Session& session, const std::vector<Session::Input>& inputs,
                      std::vector<Session::Output> outputs) {
    try {
        session.run(inputs, outputs);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

std::vector<float> iota(size_t n, float start = 0.0f) {
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

}  // namespace

TEST(SessionRun, RunBeforeSetupIsRefused) {
    ScaleModule module;
    Session session(korvel_test::cpu_manager(), &module, nullptr);
    const std::vector<float> x = iota(4);
    std::vector<float> y(4);
    EXPECT_EQ(run_error(session, {host_input("x", x, {4})}, {host_output(0, y)}),
              "Session::run: setup has not completed");
}

TEST(SessionRun, ComputesAndReportsTheOutputShape) {
    ScaleModule module(2.0f, 1.0f);
    Session session(korvel_test::cpu_manager(), &module, nullptr);
    session.setup();
    const std::vector<float> x = iota(6);
    std::vector<float> y(6);
    std::vector<Session::Output> outputs{host_output(0, y)};
    session.run({host_input("x", x, {3, 2})}, outputs);
    EXPECT_EQ(y, (std::vector<float>{1, 3, 5, 7, 9, 11}));
    EXPECT_EQ(outputs[0].ne[0], 3);
    EXPECT_EQ(outputs[0].ne[1], 2);
    EXPECT_EQ(outputs[0].ne[2], 1);
}

TEST(SessionRun, CacheHitsDespiteDifferentHostDataAndMissesOnAnotherShape) {
    ScaleModule module;
    Session session(korvel_test::cpu_manager(), &module, nullptr);
    session.setup();
    const std::vector<float> a = iota(4), b = iota(4, 10.0f), c = iota(5);
    std::vector<float> y(5);
    std::vector<Session::Output> out{host_output(0, y)};
    session.run({host_input("x", a, {4})}, out);
    session.run({host_input("x", b, {4})}, out);
    EXPECT_EQ(session.graph_cache_misses(), 1u);
    EXPECT_EQ(y[0], 21.0f) << "the hit uploads the new host data";
    session.run({host_input("x", c, {5})}, out);
    EXPECT_EQ(session.graph_cache_misses(), 2u);
    session.run({host_input("x", c, {5, 1})}, out);
    EXPECT_EQ(session.graph_cache_misses(), 2u) << "missing extents count as 1";
    session.run({host_input("renamed", c, {5})}, out);
    EXPECT_EQ(session.graph_cache_misses(), 3u);
}

TEST(SessionRun, LeastRecentlyUsedEntryIsEvicted) {
    ScaleModule module;
    Session session(korvel_test::cpu_manager(), &module, nullptr);
    session.graph_cache_capacity = 4;
    session.setup();
    const std::vector<float> x = iota(16);
    std::vector<float> y(16);
    std::vector<Session::Output> out{host_output(0, y)};
    auto run_len = [&](int64_t n) { session.run({host_input("x", x, {n})}, out); };
    for (int64_t n : {1, 2, 3, 4}) run_len(n);
    EXPECT_EQ(session.graph_cache_misses(), 4u);
    run_len(1);  // protects length 1; length 2 is now the oldest
    EXPECT_EQ(session.graph_cache_misses(), 4u);
    run_len(5);  // evicts length 2
    EXPECT_EQ(session.graph_cache_size(), 4u);
    run_len(1);
    EXPECT_EQ(session.graph_cache_misses(), 5u) << "length 1 survived the eviction";
    run_len(2);
    EXPECT_EQ(session.graph_cache_misses(), 6u) << "length 2 was evicted";
}

TEST(SessionRun, PersistentAndHostInputsOfTheSameSignatureDoNotShareAGraph) {
    // A persistent input hashes like a host input of the same name, type and extents; the stored
    // signature tells them apart.
    class WeightedScale : public ScaleModule {
      public:
        void define_tensors(Session* s) override { s->weights->create_tensor_1d("x", GGML_TYPE_F32, 4); }
        void set_data(Session* s) override {
            const std::vector<float> w{100, 200, 300, 400};
            ggml_backend_tensor_set(s->weights->get_tensor_by_name("x").tensor, w.data(), 0, 16);
        }
    } module;
    Session session(korvel_test::cpu_manager(), &module, nullptr);
    session.setup();
    const std::vector<float> x = iota(4);
    std::vector<float> y(4);
    std::vector<Session::Output> out{host_output(0, y)};
    session.run({host_input("x", x, {4})}, out);
    EXPECT_EQ(y[1], 3.0f);
    Session::Input persistent = host_input("x", {}, {4});
    persistent.persistent = true;
    persistent.upload = false;
    session.run({persistent}, out);
    EXPECT_EQ(session.graph_cache_misses(), 2u);
    EXPECT_EQ(y[1], 401.0f) << "the persistent weight feeds the graph";
}

TEST(SessionRun, StaleEntriesAreRebuiltAfterTheComputeBufferGrows) {
    ScaleModule module;
    Session session(korvel_test::cpu_manager(), &module, nullptr);
    session.setup();
    const std::vector<float> small = iota(4), large = iota(1 << 16);
    std::vector<float> y(1 << 16);
    std::vector<Session::Output> out{host_output(0, y)};
    // Two chained ops so the graph has an intermediate in the compute buffer.
    session.run({host_input("x", small, {4})}, out);
    const uint64_t epoch = session.current_alloc_epoch();
    session.run({host_input("x", large, {1 << 16})}, out);
    EXPECT_GT(session.current_alloc_epoch(), epoch);
    session.run({host_input("x", small, {4})}, out);
    EXPECT_EQ(session.graph_cache_misses(), 3u) << "the small graph planned before the growth is rebuilt";
    EXPECT_EQ(y[3], 7.0f);
}

TEST(SessionRun, InputErrorsNameTheInput) {
    ScaleModule module;
    Session session(korvel_test::cpu_manager(), &module, nullptr);
    session.setup();
    const std::vector<float> x = iota(8);
    std::vector<float> y(8);
    EXPECT_EQ(run_error(session, {host_input("x", x, {1, 1, 1, 1, 8})}, {host_output(0, y)}),
              "Session::Input 'x': shape rank 5 unsupported (need 1..4)");
    EXPECT_EQ(run_error(session, {host_input("x", x, {})}, {host_output(0, y)}),
              "Session::Input 'x': shape rank 0 unsupported (need 1..4)");

    Session::Input sized = host_input("x", x, {4});
    std::vector<Session::Input> inputs{sized};
    // host bytes follow the shape; a declared tensor of another size cannot be fed
    Session::Input persistent = host_input("nope", x, {4});
    persistent.persistent = true;
    EXPECT_EQ(run_error(session, {persistent}, {host_output(0, y)}), "tensor nope not found");

    Session::Input no_data = host_input("x", {}, {4});
    no_data.data = nullptr;
    EXPECT_EQ(run_error(session, {no_data}, {host_output(0, y)}),
              "Session::Input 'x': upload without host data");
}

TEST(SessionRun, OutputErrors) {
    SumModule module;
    Session session(korvel_test::cpu_manager(), &module, nullptr);
    session.setup();
    const std::vector<float> x = iota(4);
    std::vector<float> y(4), tiny(1);
    const std::vector<Session::Input> in{host_input("x", x, {4})};
    EXPECT_EQ(run_error(session, in, {host_output(2, y)}),
              "Session::Output index 2 out of range (graph has 2 outputs)");
    Session::Output both = host_output(0, y);
    both.name = "first_plus_one";
    EXPECT_EQ(run_error(session, in, {both}),
              "Session::Output: exactly one of `index` (>=0) or `name` must be set");
    Session::Output neither = host_output(-1, y);
    EXPECT_EQ(run_error(session, in, {neither}),
              "Session::Output: exactly one of `index` (>=0) or `name` must be set");
    Session::Output nowhere;
    nowhere.index = 0;
    EXPECT_EQ(run_error(session, in, {nowhere}),
              "Session::Output requires a host buffer or a device tensor destination");
    EXPECT_EQ(run_error(session, in, {host_output(0, tiny)}),
              "Session::Output buffer too small for tensor (have 4, need 16)");
}

TEST(SessionRun, NamedIntermediateOutputIsReadable) {
    SumModule module;
    Session session(korvel_test::cpu_manager(), &module, nullptr);
    session.setup();
    const std::vector<float> a = iota(4), b = iota(4, 1.0f);
    std::vector<float> sum(4), named(4);
    Session::Output by_name = host_output(-1, named);
    by_name.name = "first_plus_one";
    std::vector<Session::Output> outputs{host_output(0, sum), by_name};
    session.run({host_input("a", a, {4}), host_input("b", b, {4})}, outputs);
    EXPECT_EQ(sum, (std::vector<float>{1, 3, 5, 7}));
    EXPECT_EQ(named, (std::vector<float>{1, 2, 3, 4}));
}

TEST(SessionRun, DeviceOutputFeedsAnotherSessionWithoutACopy) {
    ScaleModule producer_module(2.0f, 0.0f), consumer_module(1.0f, 5.0f);
    Session producer(korvel_test::cpu_manager(), &producer_module, nullptr);
    Session consumer(korvel_test::cpu_manager(), &consumer_module, nullptr);
    producer.setup();
    consumer.setup();
    const std::vector<float> x = iota(6);
    DeviceTensor device;
    Session::Output to_device;
    to_device.index = 0;
    to_device.device = &device;
    std::vector<Session::Output> produced{to_device};
    producer.run({host_input("x", x, {6})}, produced);
    ASSERT_TRUE(device.valid());
    EXPECT_EQ(produced[0].ne[0], 6);

    // The second half of the producer's output, as a 3-element input.
    DeviceTensor half = device;
    half.offset = 3 * sizeof(float);
    Session::Input bound;
    bound.name = "bound";
    bound.type = GGML_TYPE_F32;
    bound.shape = {3};
    bound.upload = false;
    bound.device = &half;
    std::vector<float> y(3);
    std::vector<Session::Output> consumed{host_output(0, y)};
    consumer.run({bound}, consumed);
    EXPECT_EQ(y, (std::vector<float>{11, 13, 15}));

    Session::Input uploaded = bound;
    uploaded.upload = true;
    EXPECT_EQ(run_error(consumer, {uploaded}, {host_output(0, y)}),
              "Session::Input 'bound': device input cannot be persistent or uploaded");
    Session::Input persistent = bound;
    persistent.persistent = true;
    EXPECT_EQ(run_error(consumer, {persistent}, {host_output(0, y)}),
              "Session::Input 'bound': persistent and device bindings are mutually exclusive");
    Session::Input wrong_type = bound;
    wrong_type.type = GGML_TYPE_I32;
    EXPECT_EQ(run_error(consumer, {wrong_type}, {host_output(0, y)}),
              "Session::Input 'bound': invalid device tensor or dtype mismatch");
    DeviceTensor beyond = device;
    beyond.offset = 5 * sizeof(float);
    Session::Input too_far = bound;
    too_far.device = &beyond;
    EXPECT_EQ(run_error(consumer, {too_far}, {host_output(0, y)}),
              "Session::Input 'bound': device range [20, 32) exceeds source size 24");
    DeviceTensor invalid;
    Session::Input broken = bound;
    broken.device = &invalid;
    EXPECT_EQ(run_error(consumer, {broken}, {host_output(0, y)}),
              "Session::Input 'bound': invalid device tensor handle");
}

TEST(SessionRun, DeviceDestinationWithoutHostBufferGetsOnlyTheBinding) {
    ScaleModule module;
    Session session(korvel_test::cpu_manager(), &module, nullptr);
    session.setup();
    const std::vector<float> x = iota(3);
    DeviceTensor device;
    Session::Output output;
    output.index = 0;
    output.device = &device;
    std::vector<Session::Output> outputs{output};
    session.run({host_input("x", x, {3})}, outputs);
    EXPECT_TRUE(device.valid());
    EXPECT_EQ(device.offset, 0u);
    EXPECT_EQ(outputs[0].ne[0], 3);
}

TEST(SessionRun, PersistentAndDeviceBindingsAreExclusive) {
    class WithWeight : public ScaleModule {
      public:
        void define_tensors(Session* s) override { s->weights->create_tensor_1d("w", GGML_TYPE_F32, 3); }
    } module;
    Session session(korvel_test::cpu_manager(), &module, nullptr);
    session.setup();
    const std::vector<float> x = iota(3);
    DeviceTensor device;
    Session::Output output;
    output.index = 0;
    output.device = &device;
    std::vector<Session::Output> outputs{output};
    session.run({host_input("x", x, {3})}, outputs);
    Session::Input both;
    both.name = "w";
    both.shape = {3};
    both.persistent = true;
    both.upload = false;
    both.device = &device;
    std::vector<float> y(3);
    EXPECT_EQ(run_error(session, {both}, {host_output(0, y)}),
              "Session::Input 'w': persistent and device bindings are mutually exclusive");
}

TEST(SessionRun, GraphSizeLimits) {
    // A chain of n scale nodes on one element.
    class Chain : public ggml_runtime::Module {
      public:
        explicit Chain(int n) : n_(n) {}
        void define_tensors(Session*) override {}
        void set_data(Session*) override {}
        ggml_runtime::TensorBag build_graph(Session*, ggml_runtime::TensorBag in,
                                            ggml_runtime::TensorContainer* g) override {
            const auto x = in.get_tensor(0);
            ggml_context* ctx = g->get_ctx_of_buffer_type(x.buft).ctx;
            ggml_tensor* t = x.tensor;
            for (int i = 0; i < n_; ++i) t = ggml_scale(ctx, t, 1.0f);
            ggml_runtime::TensorBag out;
            out.add_tensor({t, x.buft});
            return out;
        }

      private:
        int n_;
    };
    const std::vector<float> x{1.0f};
    std::vector<float> y(1);

    korvel_test::LogCapture log;
    Chain warn(52429);
    Session warned(korvel_test::cpu_manager(), &warn, nullptr);
    warned.setup();
    std::vector<Session::Output> out{host_output(0, y)};
    warned.run({host_input("x", x, {1})}, out);
    EXPECT_TRUE(log.contains(
        "<run_impl> graph has 52429 nodes, above 80% of scheduler cap 65536 — consider bumping"));
    EXPECT_EQ(warned.graph_cache_size(), 1u);

    Chain fail(62260);
    Session failing(korvel_test::cpu_manager(), &fail, nullptr);
    failing.setup();
    EXPECT_EQ(run_error(failing, {host_input("x", x, {1})}, {host_output(0, y)}),
              "graph has 62260 nodes, above 95% of scheduler cap 65536 — bump kSchedGraphSize in session");
    EXPECT_EQ(failing.graph_cache_size(), 0u) << "a failed build is not cached";
}

TEST(SessionRun, DumpScheduleWithoutCapture) {
    ScaleModule module;
    Session session(korvel_test::cpu_manager(), &module, nullptr);
    session.setup();
    std::ostringstream out;
    session.dump_schedule(out, "enc");
    EXPECT_EQ(out.str(), "== enc ==\n  <no snapshot — call Session::run() first>\n\n");
}

TEST(SessionRun, RepeatedRunsOfAnAcceleratorSizedProductStayCorrect) {
    // Large enough for the BLAS backend: a single-split graph on it is computed directly on later hits.
    class Product : public ggml_runtime::Module {
      public:
        void define_tensors(Session* s) override {
            s->weights->create_tensor_2d("w", GGML_TYPE_F32, 128, 96);
        }
        void set_data(Session* s) override {
            std::vector<float> w(128 * 96);
            for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<float>(i % 7) - 3.0f;
            ggml_backend_tensor_set(s->weights->get_tensor_by_name("w").tensor, w.data(), 0,
                                    w.size() * sizeof(float));
        }
        ggml_runtime::TensorBag build_graph(Session* s, ggml_runtime::TensorBag in,
                                            ggml_runtime::TensorContainer* g) override {
            const auto w = s->weights->get_tensor_by_name("w");
            ggml_runtime::TensorBag out;
            out.add_tensor(
                {ggml_mul_mat(g->get_ctx_of_buffer_type(w.buft).ctx, w.tensor, in.get_tensor(0).tensor),
                 w.buft});
            return out;
        }
    } module;
    Session session(korvel_test::cpu_manager(), &module, nullptr);
    session.setup();
    for (int round = 0; round < 4; ++round) {
        std::vector<float> x(128 * 64);
        for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>((i + round) % 5) * 0.5f;
        std::vector<float> y(96 * 64);
        std::vector<Session::Output> out{host_output(0, y)};
        session.run({host_input("x", x, {128, 64})}, out);
        for (int col : {0, 17, 63}) {
            for (int row : {0, 50, 95}) {
                double expected = 0;
                for (int k = 0; k < 128; ++k)
                    expected += (static_cast<float>((row * 128 + k) % 7) - 3.0) * x[col * 128 + k];
                ASSERT_NEAR(y[col * 96 + row], expected, 1e-3) << "round " << round;
            }
        }
    }
    EXPECT_EQ(session.graph_cache_misses(), 1u);
}
