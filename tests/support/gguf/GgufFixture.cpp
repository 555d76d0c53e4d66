#include "gguf/GgufFixture.h"

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace korvel_test {

GgufWriter::GgufWriter() : gguf_(gguf_init_empty()) {
    if (!gguf_) throw std::runtime_error("gguf_init_empty failed");
}

GgufWriter::~GgufWriter() {
    gguf_free(gguf_);
    for (ggml_context* ctx : tensor_contexts_) ggml_free(ctx);
}

GgufWriter& GgufWriter::set_u32(const std::string& key, uint32_t value) {
    gguf_set_val_u32(gguf_, key.c_str(), value);
    return *this;
}
GgufWriter& GgufWriter::set_i32(const std::string& key, int32_t value) {
    gguf_set_val_i32(gguf_, key.c_str(), value);
    return *this;
}
GgufWriter& GgufWriter::set_f32(const std::string& key, float value) {
    gguf_set_val_f32(gguf_, key.c_str(), value);
    return *this;
}
GgufWriter& GgufWriter::set_bool(const std::string& key, bool value) {
    gguf_set_val_bool(gguf_, key.c_str(), value);
    return *this;
}
GgufWriter& GgufWriter::set_str(const std::string& key, const std::string& value) {
    gguf_set_val_str(gguf_, key.c_str(), value.c_str());
    return *this;
}
GgufWriter& GgufWriter::set_str_array(const std::string& key, const std::vector<std::string>& values) {
    std::vector<const char*> pointers;
    for (const std::string& v : values) pointers.push_back(v.c_str());
    gguf_set_arr_str(gguf_, key.c_str(), pointers.data(), pointers.size());
    return *this;
}
GgufWriter& GgufWriter::set_i32_array(const std::string& key, const std::vector<int32_t>& values) {
    gguf_set_arr_data(gguf_, key.c_str(), GGUF_TYPE_INT32, values.data(), values.size());
    return *this;
}
GgufWriter& GgufWriter::set_f32_array(const std::string& key, const std::vector<float>& values) {
    gguf_set_arr_data(gguf_, key.c_str(), GGUF_TYPE_FLOAT32, values.data(), values.size());
    return *this;
}

GgufWriter& GgufWriter::add_tensor(const std::string& name, ggml_type type, const std::vector<int64_t>& ne,
                                   const void* data, size_t nbytes) {
    if (ne.empty() || ne.size() > 4) throw std::invalid_argument("GgufWriter: 1..4 extents expected");
    ggml_init_params params{ggml_tensor_overhead() + nbytes + 256, nullptr, false};
    ggml_context* ctx = ggml_init(params);
    if (!ctx) throw std::runtime_error("GgufWriter: ggml_init failed");
    tensor_contexts_.push_back(ctx);
    ggml_tensor* t = ggml_new_tensor(ctx, type, static_cast<int>(ne.size()), ne.data());
    if (ggml_nbytes(t) != nbytes)
        throw std::invalid_argument("GgufWriter: data size does not match the shape of " + name);
    ggml_set_name(t, name.c_str());
    std::copy_n(static_cast<const uint8_t*>(data), nbytes, static_cast<uint8_t*>(t->data));
    gguf_add_tensor(gguf_, t);
    return *this;
}

GgufWriter& GgufWriter::add_f32(const std::string& name, const std::vector<int64_t>& ne,
                                const std::vector<float>& values) {
    return add_tensor(name, GGML_TYPE_F32, ne, values.data(), values.size() * sizeof(float));
}

GgufWriter& GgufWriter::add_f16(const std::string& name, const std::vector<int64_t>& ne,
                                const std::vector<float>& values) {
    std::vector<ggml_fp16_t> half(values.size());
    ggml_fp32_to_fp16_row(values.data(), half.data(), static_cast<int64_t>(values.size()));
    return add_tensor(name, GGML_TYPE_F16, ne, half.data(), half.size() * sizeof(ggml_fp16_t));
}

GgufWriter& GgufWriter::add_bf16(const std::string& name, const std::vector<int64_t>& ne,
                                 const std::vector<float>& values) {
    std::vector<ggml_bf16_t> half(values.size());
    ggml_fp32_to_bf16_row(values.data(), half.data(), static_cast<int64_t>(values.size()));
    return add_tensor(name, GGML_TYPE_BF16, ne, half.data(), half.size() * sizeof(ggml_bf16_t));
}

GgufWriter& GgufWriter::add_i32(const std::string& name, const std::vector<int64_t>& ne,
                                const std::vector<int32_t>& values) {
    return add_tensor(name, GGML_TYPE_I32, ne, values.data(), values.size() * sizeof(int32_t));
}

void GgufWriter::write(const std::string& path) const {
    if (!gguf_write_to_file(gguf_, path.c_str(), false))
        throw std::runtime_error("gguf_write_to_file failed: " + path);
}

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("korvel-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<uint8_t> read_file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

size_t patch_file_bytes(const std::string& path, const std::string& from, const std::string& to) {
    if (from.size() != to.size() || from.empty())
        throw std::invalid_argument("patch_file_bytes: equal, non-empty lengths");
    std::vector<uint8_t> bytes = read_file_bytes(path);
    size_t count = 0;
    auto it = bytes.begin();
    while ((it = std::search(it, bytes.end(), from.begin(), from.end())) != bytes.end()) {
        std::copy(to.begin(), to.end(), it);
        it += static_cast<std::ptrdiff_t>(to.size());
        ++count;
    }
    write_file_bytes(path, bytes);
    return count;
}

void truncate_file(const std::string& path, size_t size) {
    std::filesystem::resize_file(path, size);
}

std::vector<float> random_values(size_t n, uint32_t seed, float scale) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-scale, scale);
    std::vector<float> values(n);
    for (float& v : values) v = dist(rng);
    return values;
}

}  // namespace korvel_test
