#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "RuntimeTestSupport.h"
#include "gguf/GgufFixture.h"
#include "runtime/ggml/loader.h"

using ggml_runtime::GGUFLoader;
using korvel_test::GgufWriter;
using korvel_test::TempDir;

namespace {

using korvel_test::error_of;

class GgufLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        weights_ = korvel_test::random_values(6, 1);
        GgufWriter writer;
        writer.set_u32("u", 11)
            .set_i32("i", -5)
            .set_f32("f", 0.25f)
            .set_bool("b", true)
            .set_str("s", "hello")
            .set_str_array("names", {"a", "bc"})
            .set_i32_array("ids", {3, -1, 7})
            .add_f32("w", {3, 2}, weights_)
            .add_f32("v", {4}, {1, 2, 3, 4})
            .add_f16("h", {2, 1, 1}, {0.5f, -2.0f});
        path_ = dir_.file("model.gguf");
        writer.write(path_);
    }

    korvel_test::QuietLog quiet_;
    TempDir dir_;
    std::string path_;
    std::vector<float> weights_;
};

}  // namespace

TEST_F(GgufLoaderTest, TypedGettersReadTheirOwnTypeOrTheDefault) {
    GGUFLoader loader(path_);
    EXPECT_EQ(loader.get_u32("u", 0), 11u);
    EXPECT_EQ(loader.get_i32("i", 0), -5);
    EXPECT_FLOAT_EQ(loader.get_f32("f", 0), 0.25f);
    EXPECT_TRUE(loader.get_bool("b", false));
    EXPECT_EQ(loader.get_str("s", ""), "hello");
    EXPECT_EQ(loader.get_u32("missing", 7), 7u);
    EXPECT_EQ(loader.get_str("missing", "dflt"), "dflt");
    EXPECT_TRUE(loader.has_key("u"));
    EXPECT_FALSE(loader.has_key("missing"));
}

TEST_F(GgufLoaderTest, KeyOfAnotherTypeIsAFaultOfTheFile) {
    GGUFLoader loader(path_);
    EXPECT_EQ(error_of([&] { loader.get_i32("u", 0); }), "GGUF key 'u' has type u32, expected i32");
    EXPECT_EQ(error_of([&] { loader.get_u32("s", 0); }), "GGUF key 's' has type str, expected u32");
    EXPECT_EQ(error_of([&] { loader.get_f32("b", 0); }), "GGUF key 'b' has type bool, expected f32");
    EXPECT_EQ(error_of([&] { loader.get_str("ids", ""); }), "GGUF key 'ids' has type arr, expected str");
    EXPECT_EQ(error_of([&] { loader.get_bool("i", false); }), "GGUF key 'i' has type i32, expected bool");
}

TEST_F(GgufLoaderTest, ArrayGettersCheckTheElementType) {
    GGUFLoader loader(path_);
    EXPECT_EQ(loader.get_str_array("names"), (std::vector<std::string>{"a", "bc"}));
    EXPECT_EQ(loader.get_i32_array("ids"), (std::vector<int32_t>{3, -1, 7}));
    EXPECT_TRUE(loader.get_str_array("ids").empty());
    EXPECT_TRUE(loader.get_i32_array("names").empty());
    EXPECT_TRUE(loader.get_i32_array("u").empty());
    EXPECT_TRUE(loader.get_str_array("missing").empty());
}

TEST_F(GgufLoaderTest, TensorIndexAndBytes) {
    GGUFLoader loader(path_);
    EXPECT_TRUE(loader.has_tensor("w"));
    EXPECT_FALSE(loader.has_tensor("nope"));
    EXPECT_EQ(loader.get_tensor_type("h"), GGML_TYPE_F16);
    EXPECT_EQ(loader.get_tensor_n_dims("w"), 2);
    EXPECT_EQ(loader.get_tensor_n_dims("h"), 1) << "trailing extents of 1 do not count";
    EXPECT_EQ(loader.get_tensor_n_dims("nope"), 0);
    EXPECT_EQ(loader.get_tensor_n_elements("w"), 6);
    EXPECT_EQ(error_of([&] { loader.get_tensor_type("nope"); }), "Tensor not found: nope");
    EXPECT_EQ(error_of([&] { loader.get_tensor_file_data("nope", 4); }), "Tensor not found: nope");

    const float* w = loader.get_tensor_file_data("w", 6 * sizeof(float));
    EXPECT_EQ(std::vector<float>(w, w + 6), weights_);
    const float* v = loader.get_tensor_file_data("v", 4 * sizeof(float));
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_NE(loader.get_tensor_file_data("v", 0), nullptr) << "0 bytes returns the buffer without reading";
}

TEST_F(GgufLoaderTest, ReleasedFileIsReopenedByTheNextRead) {
    GGUFLoader loader(path_);
    loader.release_file_resources();
    EXPECT_EQ(loader.get_u32("u", 0), 11u) << "metadata survives the release";
    const float* v = loader.get_tensor_file_data("v", 4 * sizeof(float));
    EXPECT_EQ(v[3], 4.0f);
}

TEST_F(GgufLoaderTest, ReadsPastTheEndFailBeforeReading) {
    GGUFLoader loader(path_);
    EXPECT_EQ(error_of([&] { loader.get_tensor_file_data("v", size_t{1} << 40); }),
              "Tensor data out of range: v");
    EXPECT_EQ(error_of([&] { loader.get_tensor_file_data("v", SIZE_MAX); }), "Tensor data out of range: v")
        << "the range check must not wrap";
}

TEST(GgufLoaderFiles, UnreadableFilesFailWithThePath) {
    korvel_test::QuietLog quiet;
    TempDir dir;
    const std::string missing = dir.file("missing.gguf");
    EXPECT_EQ(error_of([&] { GGUFLoader loader(missing); }), "Failed to load GGML file: " + missing);

    const std::string garbage = dir.file("garbage.gguf");
    korvel_test::write_file_bytes(garbage, std::vector<uint8_t>(64, 0x5a));
    EXPECT_EQ(error_of([&] { GGUFLoader loader(garbage); }), "Failed to load GGML file: " + garbage);

    GgufWriter writer;
    writer.set_u32("u", 1).add_f32("t", {1024}, std::vector<float>(1024, 1.0f));
    const std::string cut = dir.file("cut.gguf");
    writer.write(cut);
    const size_t full = korvel_test::read_file_bytes(cut).size();
    korvel_test::truncate_file(cut, full - 100);
    {
        // The directory is intact, so the file opens; its data ends early.
        GGUFLoader loader(cut);
        EXPECT_EQ(error_of([&] { loader.get_tensor_file_data("t", 1024 * sizeof(float)); }),
                  "Tensor data out of range: t");
    }
    korvel_test::truncate_file(cut, 30);
    EXPECT_EQ(error_of([&] { GGUFLoader loader(cut); }), "Failed to load GGML file: " + cut);
}

TEST(GgufLoaderFiles, DuplicateTensorNamesAreRefused) {
    korvel_test::QuietLog quiet;
    TempDir dir;
    GgufWriter writer;
    writer.add_f32("dup_a", {2}, {1, 2}).add_f32("dup_b", {2}, {3, 4});
    const std::string path = dir.file("dup.gguf");
    writer.write(path);
    ASSERT_EQ(korvel_test::patch_file_bytes(path, "dup_b", "dup_a"), 1u);
    EXPECT_EQ(error_of([&] { GGUFLoader loader(path); }), "Failed to load GGML file: " + path);
}

TEST(GgufLoaderFiles, OneTensorFileIsMeasuredToItsEnd) {
    korvel_test::LogCapture log;
    TempDir dir;
    GgufWriter writer;
    writer.add_f32("big", {3 * 262144}, std::vector<float>(3 * 262144, 0.5f));
    const std::string path = dir.file("one.gguf");
    writer.write(path);
    GGUFLoader loader(path);
    EXPECT_TRUE(log.contains("<GGUFLoader> Max tensor size: 3 MB\n"));
    EXPECT_TRUE(log.contains("<GGUFLoader> GGUF has 1 tensors\n"));
    const float* data = loader.get_tensor_file_data("big", 3 * 262144 * sizeof(float));
    EXPECT_EQ(data[3 * 262144 - 1], 0.5f);
}

namespace {

// Overwrites extent `dim` of the named tensor's directory entry: after the name come its u32 rank and
// then one i64 per extent.
void patch_extent(const std::string& path, const std::string& tensor, int dim, int64_t value) {
    std::vector<uint8_t> bytes = korvel_test::read_file_bytes(path);
    const std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find(tensor);
    ASSERT_NE(at, std::string::npos);
    std::memcpy(bytes.data() + at + tensor.size() + 4 + 8 * size_t(dim), &value, sizeof(value));
    korvel_test::write_file_bytes(path, bytes);
}

}  // namespace

// ggml's parser asserts on these (SIGABRT, SIGFPE) instead of failing; the loader refuses them first.
TEST(GgufLoaderFiles, HeadersThatWouldCrashGgmlAreRefusedByName) {
    korvel_test::QuietLog quiet;
    TempDir dir;
    struct AlignmentRow {
        const char* type;
        std::function<void(GgufWriter&, const std::string&)> set;
    };
    // Written under a stand-in key of the same length, then renamed in the file: ggml's writer would
    // itself refuse the real key with another type.
    const std::string stand_in = "general.alignmenX";
    const AlignmentRow alignments[] = {
        {"str", [](GgufWriter& w, const std::string& k) { w.set_str(k, "32"); }},
        {"i32", [](GgufWriter& w, const std::string& k) { w.set_i32(k, 32); }},
        {"u64", [](GgufWriter& w, const std::string& k) { gguf_set_val_u64(w.raw(), k.c_str(), 32); }},
        {"f32", [](GgufWriter& w, const std::string& k) { w.set_f32(k, 32.0f); }},
        {"arr", [](GgufWriter& w, const std::string& k) { w.set_i32_array(k, {32}); }},
    };
    for (const AlignmentRow& row : alignments) {
        GgufWriter writer;
        writer.set_u32("u", 1);
        row.set(writer, stand_in);
        writer.add_f32("t", {4}, {1, 2, 3, 4});
        const std::string path = dir.file(std::string("align-") + row.type + ".gguf");
        writer.write(path);
        ASSERT_EQ(korvel_test::patch_file_bytes(path, stand_in, "general.alignment"), 1u);
        EXPECT_EQ(error_of([&] { GGUFLoader loader(path); }),
                  std::string("GGUF key 'general.alignment' has type ") + row.type + ", expected u32");
    }

    for (int dim = 0; dim < 4; ++dim) {
        GgufWriter writer;
        writer.add_f32("first", {2}, {1, 2}).add_f32("shaped", {2, 3, 4, 5}, std::vector<float>(120, 1.0f));
        const std::string path = dir.file("zero" + std::to_string(dim) + ".gguf");
        writer.write(path);
        patch_extent(path, "shaped", dim, 0);
        EXPECT_EQ(error_of([&] { GGUFLoader loader(path); }),
                  "GGUF tensor 'shaped' has a zero extent in dimension " + std::to_string(dim));
    }

    // A u32 alignment is still read by ggml itself.
    GgufWriter writer;
    writer.set_u32("general.alignment", 64).add_f32("t", {4}, {1, 2, 3, 4});
    const std::string good = dir.file("align-u32.gguf");
    writer.write(good);
    GGUFLoader loader(good);
    EXPECT_EQ(gguf_get_alignment(loader.get_gguf_context()), 64u);
}
