#pragma once

#include <ggml.h>
#include <gguf.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korvel/export.h"

namespace ggml_runtime {

// Small stdio reader for tensor bytes; the size is measured when the file is opened.
struct KORVEL_API llama_file {
    llama_file(const char* path, const char* mode);
    ~llama_file();
    llama_file(const llama_file&) = delete;
    llama_file& operator=(const llama_file&) = delete;

    void seek(size_t offset, int whence) const;
    size_t tell() const;
    void read_raw(void* dst, size_t len) const;

    std::FILE* file = nullptr;
    size_t size = 0;
};

// Typed access to the metadata of one GGUF model file, an index of its tensors and their raw bytes.
// Model files are untrusted input: every malformed case throws std::runtime_error.
class KORVEL_API GGUFLoader {
  public:
    explicit GGUFLoader(const std::string& path);
    ~GGUFLoader();
    GGUFLoader(const GGUFLoader&) = delete;
    GGUFLoader& operator=(const GGUFLoader&) = delete;

    const std::string& get_path() const { return path_; }

    bool has_key(const std::string& key) const;
    // A missing key gives the default; a key of another type throws
    // "GGUF key '<key>' has type <t>, expected <e>".
    uint32_t get_u32(const std::string& key, uint32_t def) const;
    int32_t get_i32(const std::string& key, int32_t def) const;
    float get_f32(const std::string& key, float def) const;
    bool get_bool(const std::string& key, bool def) const;
    std::string get_str(const std::string& key, const std::string& def) const;
    // Empty when the key is missing or is not an array of that element type.
    std::vector<std::string> get_str_array(const std::string& key) const;
    std::vector<int32_t> get_i32_array(const std::string& key) const;

    bool has_tensor(const std::string& name) const;
    ggml_type get_tensor_type(const std::string& name) const;  // throws "Tensor not found: <name>"
    int get_tensor_n_dims(const std::string& name) const;      // 0 when absent
    // Number of elements the file declares for the tensor; throws "Tensor not found: <name>".
    int64_t get_tensor_n_elements(const std::string& name) const;
    // The four extents the file declares (ne0 first); throws "Tensor not found: <name>".
    std::vector<int64_t> get_tensor_shape(const std::string& name) const;

    // Reads the first nbytes of the tensor's data into a buffer owned by the loader, valid until the
    // next call or release_file_resources(). Reopens the file when it was released.
    const float* get_tensor_file_data(const std::string& name, size_t nbytes);
    void release_file_resources();

    // Raw GGUF context for readers that need more than the typed getters; owned by the loader.
    const gguf_context* get_gguf_context() const { return gguf_ctx_; }

  private:
    struct TensorEntry {
        ggml_type type;
        uint64_t offset;  // absolute, from the start of the file
        int64_t ne[4];
    };

    int64_t find_key_of_type(const std::string& key, gguf_type expected) const;
    const TensorEntry& find_tensor(const std::string& name) const;

    std::string path_;
    gguf_context* gguf_ctx_ = nullptr;
    std::unique_ptr<llama_file> file_;
    std::map<std::string, TensorEntry> tensor_index_;
    std::map<std::string, int32_t> tensor_dims_;
    std::vector<uint8_t> read_buffer_;
};

}  // namespace ggml_runtime
