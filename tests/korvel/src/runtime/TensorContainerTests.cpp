#include <ggml-cpu.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "RuntimeTestSupport.h"
#include "runtime/ggml/tensor_container.h"

using ggml_runtime::ggml_bf_tensor;
using ggml_runtime::TensorBag;
using ggml_runtime::TensorContainer;

namespace {

TensorContainer make_container(bool named_only = false) {
    TensorContainer::ArenaSizes sizes;
    sizes.temp_ctx_size = 1 << 20;
    sizes.ctx_size = 1 << 20;
    sizes.named_only = named_only;
    return TensorContainer(korvel_test::cpu_manager().get_buft_list(), sizes);
}

}  // namespace

TEST(TensorContainer, DeclaredTensorsLandOnTheCpuDefaultBufferType) {
    TensorContainer c = make_container();
    const ggml_bf_tensor a = c.create_tensor_2d("a", GGML_TYPE_F32, 3, 2);
    EXPECT_EQ(a.buft, ggml_backend_cpu_buffer_type());
    EXPECT_STREQ(ggml_get_name(a.tensor), "a");
    EXPECT_EQ(a.tensor->ne[0], 3);
    EXPECT_EQ(a.tensor->ne[1], 2);
    EXPECT_EQ(c.get_tensor_by_name("a").tensor, a.tensor);
    EXPECT_TRUE(c.has_tensor_by_name("a"));
    EXPECT_FALSE(c.has_tensor_by_name("b"));
}

TEST(TensorContainer, NamesAreUnique) {
    TensorContainer c = make_container();
    const ggml_bf_tensor first = c.create_tensor_1d("w", GGML_TYPE_F32, 4);
    try {
        c.create_tensor_1d("w", GGML_TYPE_F32, 8);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "duplicate tensor name declared: w");
    }
    EXPECT_EQ(c.get_tensor_by_name("w").tensor, first.tensor) << "the first declaration stays registered";
    try {
        c.cache_tensor("w", first);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "duplicate tensor name cached: w");
    }
    try {
        c.get_tensor_by_name("missing");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "tensor missing not found");
    }
}

TEST(TensorContainer, WholeContextAllocationGivesEveryTensorMemory) {
    TensorContainer c = make_container();
    const ggml_bf_tensor a = c.create_tensor_1d("a", GGML_TYPE_F32, 16);
    const ggml_bf_tensor b = c.create_tensor_2d("b", GGML_TYPE_F16, 8, 8);
    c.free_temp_ctx();
    c.allocate_tensors_on_backend_buffers();
    EXPECT_NE(a.tensor->data, nullptr);
    EXPECT_NE(b.tensor->data, nullptr);
    EXPECT_GE(c.total_backend_buffer_bytes(), 16 * 4 + 64 * 2u);
}

TEST(TensorContainer, NamedOnlyAllocationSkipsPlacedTensorsViewsAndOperations) {
    TensorContainer c = make_container(true);
    const ggml_bf_tensor in = c.create_tensor_1d("in", GGML_TYPE_F32, 32);
    ggml_context* ctx = c.get_ctx_of_buffer_type(in.buft).ctx;
    ggml_tensor* op = ggml_scale(ctx, in.tensor, 2.0f);
    ggml_tensor* named_op = ggml_scale(ctx, in.tensor, 3.0f);
    c.cache_tensor("named_op", {named_op, in.buft});
    ggml_tensor* view = ggml_view_1d(ctx, in.tensor, 4, 0);
    c.cache_tensor("view", {view, in.buft});
    static float external[8];
    const ggml_bf_tensor placed = c.create_tensor_1d("placed", GGML_TYPE_F32, 8);
    placed.tensor->data = external;

    c.allocate_tensors_on_backend_buffers();
    EXPECT_NE(in.tensor->data, nullptr);
    EXPECT_NE(named_op->data, nullptr) << "a cached node counts as named";
    EXPECT_EQ(op->data, nullptr) << "operations are left to the scheduler";
    EXPECT_EQ(view->data, nullptr) << "views are not given memory of their own";
    EXPECT_EQ(placed.tensor->data, external);
    std::vector<float> zeros(32, 1.0f);
    ggml_backend_tensor_get(in.tensor, zeros.data(), 0, 32 * sizeof(float));
    EXPECT_EQ(zeros, std::vector<float>(32, 0.0f)) << "fresh named buffers are cleared";
}

TEST(TensorContainer, MeasureCountsEachContext) {
    TensorContainer c = make_container();
    EXPECT_EQ(c.measure().temp_ctx_bytes, 0u);
    c.create_tensor_1d("a", GGML_TYPE_F32, 4);
    const TensorContainer::Measure m = c.measure();
    EXPECT_GT(m.temp_ctx_bytes, 0u);
    ASSERT_EQ(m.bytes_by_buft.size(), 1u);
    EXPECT_GT(m.bytes_by_buft.begin()->second, 0u);
}

TEST(TensorContainer, DumpLargestTensorsListsAtMostK) {
    TensorContainer empty = make_container();
    testing::internal::CaptureStderr();
    empty.dump_largest_tensors(12);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[memstats]   0 tensors, 0.00 MB total; largest:\n");

    TensorContainer c = make_container();
    c.create_tensor_1d("small", GGML_TYPE_F32, 4);
    c.create_tensor_2d("large", GGML_TYPE_F32, 512, 1024);
    c.create_tensor_1d("medium", GGML_TYPE_F32, 1024);
    testing::internal::CaptureStderr();
    c.dump_largest_tensors(12);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("[memstats]   3 tensors, 2.00 MB total; largest:\n"), std::string::npos) << out;
    EXPECT_LT(out.find("large"), out.find("medium"));
    EXPECT_LT(out.find("medium"), out.find("small"));
    EXPECT_NE(out.find("[512,1024,1,1]"), std::string::npos);
}

TEST(TensorBag, OrderAndFirstTensor) {
    TensorContainer c = make_container();
    const ggml_bf_tensor a = c.create_tensor_1d("a", GGML_TYPE_F32, 1);
    const ggml_bf_tensor b = c.create_tensor_1d("b", GGML_TYPE_F32, 1);
    TensorBag bag;
    bag.set_first_tensor(a);
    EXPECT_EQ(bag.tensor_count(), 1u);
    bag.add_tensor(b);
    bag.set_first_tensor(b);
    EXPECT_EQ(bag.tensor_count(), 2u);
    EXPECT_EQ(bag.get_tensor(0).tensor, b.tensor);
    EXPECT_EQ(bag.get_tensor(1).tensor, b.tensor);
}

TEST(TensorBagDeathTest, IndexBeyondTheEndAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // backends may have started threads
    TensorBag bag;
    EXPECT_DEATH(bag.get_tensor(0), "index < tensors.size\\(\\)");
}

TEST(TensorContainer, PlacementTakesTheFirstDeviceDefaultBufferType) {
    const ggml_runtime::BuftList cpu_list = korvel_test::cpu_manager().get_buft_list();
    ggml_backend_dev_t cpu = ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU);
    // Extra CPU buffer types (repacking) come first in the manager's list but are never chosen.
    if (cpu_list.size() > 1) {
        TensorContainer c(cpu_list, {});
        EXPECT_EQ(c.create_tensor_1d("a", GGML_TYPE_F32, 4).buft, ggml_backend_cpu_buffer_type());
    }
    // A device whose default buffer type leads the list (the GPU's place) receives every tensor.
    ggml_backend_dev_t accel = ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_ACCEL);
    ASSERT_NE(accel, nullptr);
    ggml_backend_buffer_type_t accel_buft = ggml_backend_dev_buffer_type(accel);
    ASSERT_NE(accel_buft, nullptr);
    ggml_runtime::BuftList leading{{accel, accel_buft}, {cpu, ggml_backend_cpu_buffer_type()}};
    TensorContainer c(leading, {});
    EXPECT_EQ(c.create_tensor_1d("b", GGML_TYPE_F32, 4).buft, accel_buft);
    // Without any device default, the last entry is taken.
    ggml_runtime::BuftList none{{nullptr, ggml_backend_cpu_buffer_type()}};
    TensorContainer last(none, {});
    EXPECT_EQ(last.create_tensor_1d("c", GGML_TYPE_F32, 4).buft, ggml_backend_cpu_buffer_type());
}
