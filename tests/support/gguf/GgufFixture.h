#pragma once

// Test fixtures: GGUF files written with ggml's own writer, temporary directories and byte patching of
// written files (for malformed-file cases the writer refuses to produce).
#include <ggml.h>
#include <gguf.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korvel_test {

class GgufWriter {
  public:
    GgufWriter();
    ~GgufWriter();
    GgufWriter(const GgufWriter&) = delete;
    GgufWriter& operator=(const GgufWriter&) = delete;

    GgufWriter& set_u32(const std::string& key, uint32_t value);
    GgufWriter& set_i32(const std::string& key, int32_t value);
    GgufWriter& set_f32(const std::string& key, float value);
    GgufWriter& set_bool(const std::string& key, bool value);
    GgufWriter& set_str(const std::string& key, const std::string& value);
    GgufWriter& set_str_array(const std::string& key, const std::vector<std::string>& values);
    GgufWriter& set_i32_array(const std::string& key, const std::vector<int32_t>& values);
    GgufWriter& set_f32_array(const std::string& key, const std::vector<float>& values);

    // Extents ne0 first. `data` holds the tensor's bytes in its own type.
    GgufWriter& add_tensor(const std::string& name, ggml_type type, const std::vector<int64_t>& ne,
                           const void* data, size_t nbytes);
    GgufWriter& add_f32(const std::string& name, const std::vector<int64_t>& ne,
                        const std::vector<float>& values);
    // Values converted to F16 / BF16 before writing.
    GgufWriter& add_f16(const std::string& name, const std::vector<int64_t>& ne,
                        const std::vector<float>& values);
    GgufWriter& add_bf16(const std::string& name, const std::vector<int64_t>& ne,
                         const std::vector<float>& values);
    GgufWriter& add_i32(const std::string& name, const std::vector<int64_t>& ne,
                        const std::vector<int32_t>& values);

    // Writes the file; throws std::runtime_error when ggml's writer fails.
    void write(const std::string& path) const;

    gguf_context* raw() { return gguf_; }

  private:
    gguf_context* gguf_;
    std::vector<ggml_context*> tensor_contexts_;
};

// A fresh directory under the system's temporary directory, removed with its contents on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

std::vector<uint8_t> read_file_bytes(const std::string& path);
void write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
// Replaces every occurrence of `from` by `to` (same length) in the file; returns how many were replaced.
size_t patch_file_bytes(const std::string& path, const std::string& from, const std::string& to);
// Cuts the file to its first `size` bytes.
void truncate_file(const std::string& path, size_t size);

// Deterministic pseudo-random values in [-scale, scale).
std::vector<float> random_values(size_t n, uint32_t seed, float scale = 1.0f);

}  // namespace korvel_test
