#include "runtime/ggml/loader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "runtime/ggml/gguf_header_check.h"
#include "runtime/ggml/log.h"

namespace ggml_runtime {

namespace {

constexpr const char* kFile = "korvel/src/runtime/ggml/loader";
constexpr size_t kMiB = 1048576;

}  // namespace

llama_file::llama_file(const char* path, const char* mode) {
    file = ggml_fopen(path, mode);
    if (!file) throw std::runtime_error(format("failed to open %s: %s", path, std::strerror(errno)));
    try {
        seek(0, SEEK_END);
        size = tell();
        seek(0, SEEK_SET);
    } catch (...) {
        std::fclose(file);
        file = nullptr;
        throw;
    }
}

llama_file::~llama_file() {
    if (file) std::fclose(file);
}

void llama_file::seek(size_t offset, int whence) const {
    if (std::fseek(file, static_cast<long>(offset), whence) != 0)
        throw std::runtime_error(format("seek error: %s", std::strerror(errno)));
}

size_t llama_file::tell() const {
    const long position = std::ftell(file);
    if (position == -1) throw std::runtime_error(format("ftell error: %s", std::strerror(errno)));
    return static_cast<size_t>(position);
}

void llama_file::read_raw(void* dst, size_t len) const {
    if (len == 0) return;
    errno = 0;
    const size_t items = std::fread(dst, len, 1, file);
    if (std::ferror(file)) throw std::runtime_error(format("read error: %s", std::strerror(errno)));
    if (items != 1) throw std::runtime_error("unexpectedly reached end of file");
}

GGUFLoader::GGUFLoader(const std::string& path) : path_(path) {
    // ggml's parser aborts on some malformed headers instead of failing; those are refused first.
    gguf_header_check(path);
    ggml_context* meta = nullptr;
    gguf_init_params params{true, &meta};
    gguf_ctx_ = gguf_init_from_file(path.c_str(), params);
    if (!gguf_ctx_) throw std::runtime_error("Failed to load GGML file: " + path);

    try {
        if (meta) {
            for (ggml_tensor* t = ggml_get_first_tensor(meta); t; t = ggml_get_next_tensor(meta, t)) {
                tensor_dims_[ggml_get_name(t)] = ggml_n_dims(t);
            }
        }
        // Extents per name, taken before the metadata context is freed.
        std::map<std::string, std::vector<int64_t>> extents;
        if (meta) {
            for (ggml_tensor* t = ggml_get_first_tensor(meta); t; t = ggml_get_next_tensor(meta, t)) {
                extents.emplace(ggml_get_name(t), std::vector<int64_t>(t->ne, t->ne + 4));
            }
            ggml_free(meta);
            meta = nullptr;
        }

        file_ = std::make_unique<llama_file>(path.c_str(), "rb");
        log_internal(GGML_LOG_LEVEL_INFO, kFile, __LINE__, "GGUFLoader", "GGUF file size: %ld\n",
                     static_cast<long>(file_->size));

        const int64_t n = gguf_get_n_tensors(gguf_ctx_);
        const size_t base = gguf_get_data_offset(gguf_ctx_);
        log_internal(GGML_LOG_LEVEL_INFO, kFile, __LINE__, "GGUFLoader", "GGUF has %d tensors\n",
                     static_cast<int>(n));
        uint64_t prev = 0;
        uint64_t largest = 0;
        for (int64_t i = 0; i < n; ++i) {
            const std::string name = gguf_get_tensor_name(gguf_ctx_, i);
            const uint64_t offset = gguf_get_tensor_offset(gguf_ctx_, i) + base;
            TensorEntry entry{gguf_get_tensor_type(gguf_ctx_, i), offset, {1, 1, 1, 1}};
            if (auto it = extents.find(name); it != extents.end())
                std::copy_n(it->second.begin(), 4, entry.ne);
            tensor_index_.emplace(name, entry);
            if (offset > prev && prev != 0) largest = std::max(largest, offset - prev);
            prev = offset;
        }
        if (file_->size > prev) largest = std::max<uint64_t>(largest, file_->size - prev);
        // The estimate can never usefully exceed the file itself.
        largest = std::min<uint64_t>(largest, file_->size);
        const size_t mb = static_cast<size_t>(largest / kMiB);
        log_internal(GGML_LOG_LEVEL_INFO, kFile, __LINE__, "GGUFLoader", "Max tensor size: %zu MB\n", mb);
        read_buffer_.resize(std::min<uint64_t>((mb + 1) * kMiB, file_->size + kMiB));
    } catch (...) {
        if (meta) ggml_free(meta);
        gguf_free(gguf_ctx_);
        gguf_ctx_ = nullptr;
        throw;
    }
}

GGUFLoader::~GGUFLoader() {
    read_buffer_.clear();
    tensor_index_.clear();
    tensor_dims_.clear();
    file_.reset();
    if (gguf_ctx_) gguf_free(gguf_ctx_);
}

bool GGUFLoader::has_key(const std::string& key) const {
    return gguf_find_key(gguf_ctx_, key.c_str()) >= 0;
}

int64_t GGUFLoader::find_key_of_type(const std::string& key, gguf_type expected) const {
    const int64_t id = gguf_find_key(gguf_ctx_, key.c_str());
    if (id < 0) return -1;
    const gguf_type actual = gguf_get_kv_type(gguf_ctx_, id);
    if (actual != expected) {
        throw std::runtime_error("GGUF key '" + key + "' has type " + gguf_type_name(actual) + ", expected " +
                                 gguf_type_name(expected));
    }
    return id;
}

uint32_t GGUFLoader::get_u32(const std::string& key, uint32_t def) const {
    const int64_t id = find_key_of_type(key, GGUF_TYPE_UINT32);
    return id < 0 ? def : gguf_get_val_u32(gguf_ctx_, id);
}

int32_t GGUFLoader::get_i32(const std::string& key, int32_t def) const {
    const int64_t id = find_key_of_type(key, GGUF_TYPE_INT32);
    return id < 0 ? def : gguf_get_val_i32(gguf_ctx_, id);
}

float GGUFLoader::get_f32(const std::string& key, float def) const {
    const int64_t id = find_key_of_type(key, GGUF_TYPE_FLOAT32);
    return id < 0 ? def : gguf_get_val_f32(gguf_ctx_, id);
}

bool GGUFLoader::get_bool(const std::string& key, bool def) const {
    const int64_t id = find_key_of_type(key, GGUF_TYPE_BOOL);
    return id < 0 ? def : gguf_get_val_bool(gguf_ctx_, id);
}

std::string GGUFLoader::get_str(const std::string& key, const std::string& def) const {
    const int64_t id = find_key_of_type(key, GGUF_TYPE_STRING);
    return id < 0 ? def : std::string(gguf_get_val_str(gguf_ctx_, id));
}

std::vector<std::string> GGUFLoader::get_str_array(const std::string& key) const {
    std::vector<std::string> values;
    const int64_t id = gguf_find_key(gguf_ctx_, key.c_str());
    if (id < 0 || gguf_get_kv_type(gguf_ctx_, id) != GGUF_TYPE_ARRAY ||
        gguf_get_arr_type(gguf_ctx_, id) != GGUF_TYPE_STRING)
        return values;
    const size_t n = gguf_get_arr_n(gguf_ctx_, id);
    values.reserve(n);
    for (size_t i = 0; i < n; ++i) values.emplace_back(gguf_get_arr_str(gguf_ctx_, id, i));
    return values;
}

std::vector<int32_t> GGUFLoader::get_i32_array(const std::string& key) const {
    const int64_t id = gguf_find_key(gguf_ctx_, key.c_str());
    if (id < 0 || gguf_get_kv_type(gguf_ctx_, id) != GGUF_TYPE_ARRAY ||
        gguf_get_arr_type(gguf_ctx_, id) != GGUF_TYPE_INT32)
        return {};
    const size_t n = gguf_get_arr_n(gguf_ctx_, id);
    const auto* data = static_cast<const int32_t*>(gguf_get_arr_data(gguf_ctx_, id));
    return std::vector<int32_t>(data, data + n);
}

bool GGUFLoader::has_tensor(const std::string& name) const {
    return tensor_index_.count(name) != 0;
}

const GGUFLoader::TensorEntry& GGUFLoader::find_tensor(const std::string& name) const {
    auto it = tensor_index_.find(name);
    if (it == tensor_index_.end()) throw std::runtime_error("Tensor not found: " + name);
    return it->second;
}

ggml_type GGUFLoader::get_tensor_type(const std::string& name) const {
    return find_tensor(name).type;
}

int GGUFLoader::get_tensor_n_dims(const std::string& name) const {
    auto it = tensor_dims_.find(name);
    return it == tensor_dims_.end() ? 0 : it->second;
}

int64_t GGUFLoader::get_tensor_n_elements(const std::string& name) const {
    const TensorEntry& entry = find_tensor(name);
    return entry.ne[0] * entry.ne[1] * entry.ne[2] * entry.ne[3];
}

std::vector<int64_t> GGUFLoader::get_tensor_shape(const std::string& name) const {
    const TensorEntry& entry = find_tensor(name);
    return std::vector<int64_t>(entry.ne, entry.ne + 4);
}

const float* GGUFLoader::get_tensor_file_data(const std::string& name, size_t nbytes) {
    if (!file_) file_ = std::make_unique<llama_file>(path_.c_str(), "rb");
    const TensorEntry& entry = find_tensor(name);
    // Written so that neither comparison can wrap.
    if (entry.offset > file_->size || nbytes > file_->size - entry.offset)
        throw std::runtime_error("Tensor data out of range: " + name);
    if (read_buffer_.size() < nbytes) read_buffer_.resize(nbytes);
    if (nbytes > 0) {
        file_->seek(static_cast<size_t>(entry.offset), SEEK_SET);
        file_->read_raw(read_buffer_.data(), nbytes);
    }
    return reinterpret_cast<const float*>(read_buffer_.data());
}

void GGUFLoader::release_file_resources() {
    file_.reset();
    std::vector<uint8_t>().swap(read_buffer_);
}

}  // namespace ggml_runtime
