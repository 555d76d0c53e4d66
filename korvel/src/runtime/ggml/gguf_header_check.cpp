#include "runtime/ggml/gguf_header_check.h"

#include <gguf.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace ggml_runtime {

namespace {

constexpr uint32_t kMaxDims = 4;

// Sequential reads bounded by the file's size; any failure ends the scan without a verdict.
class HeaderReader {
  public:
    explicit HeaderReader(std::FILE* file) : file_(file) {
        if (std::fseek(file_, 0, SEEK_END) == 0) {
            const long end = std::ftell(file_);
            if (end > 0) size_ = static_cast<uint64_t>(end);
        }
        ok_ = size_ > 0 && std::fseek(file_, 0, SEEK_SET) == 0;
    }

    bool ok() const { return ok_; }

    template <typename T>
    T read() {
        T value{};
        if (ok_ && (remaining() < sizeof(T) || std::fread(&value, sizeof(T), 1, file_) != 1)) ok_ = false;
        if (ok_) position_ += sizeof(T);
        return value;
    }

    void skip(uint64_t n) {
        if (!ok_ || n > remaining() || std::fseek(file_, static_cast<long>(n), SEEK_CUR) != 0) {
            ok_ = false;
            return;
        }
        position_ += n;
    }

    std::string read_string() {
        const uint64_t n = read<uint64_t>();
        if (!ok_ || n > remaining()) {
            ok_ = false;
            return {};
        }
        std::string s(static_cast<size_t>(n), '\0');
        if (n > 0 && std::fread(s.data(), 1, s.size(), file_) != s.size()) ok_ = false;
        position_ += n;
        return s;
    }

    void skip_string() { skip(read<uint64_t>()); }

    uint64_t remaining() const { return size_ - position_; }

  private:
    std::FILE* file_;
    uint64_t size_ = 0;
    uint64_t position_ = 0;
    bool ok_ = false;
};

// Bytes of one scalar value of the type, 0 for strings, arrays and unknown types.
uint64_t scalar_size(uint32_t type) {
    switch (type) {
        case GGUF_TYPE_UINT8:
        case GGUF_TYPE_INT8:
        case GGUF_TYPE_BOOL:
            return 1;
        case GGUF_TYPE_UINT16:
        case GGUF_TYPE_INT16:
            return 2;
        case GGUF_TYPE_UINT32:
        case GGUF_TYPE_INT32:
        case GGUF_TYPE_FLOAT32:
            return 4;
        case GGUF_TYPE_UINT64:
        case GGUF_TYPE_INT64:
        case GGUF_TYPE_FLOAT64:
            return 8;
        default:
            return 0;
    }
}

// Skips one value; false for a type ggml refuses itself.
bool skip_value(HeaderReader& r, uint32_t type) {
    if (type == GGUF_TYPE_STRING) {
        r.skip_string();
        return r.ok();
    }
    if (type == GGUF_TYPE_ARRAY) {
        const uint32_t element = r.read<uint32_t>();
        const uint64_t n = r.read<uint64_t>();
        if (!r.ok()) return false;
        if (element == GGUF_TYPE_STRING) {
            // Each string has at least its 8-byte length, so a count beyond that cannot be in the file.
            if (n > r.remaining() / 8) return false;
            for (uint64_t i = 0; i < n && r.ok(); ++i) r.skip_string();
            return r.ok();
        }
        const uint64_t size = scalar_size(element);
        if (size == 0 || n > r.remaining() / size) return false;
        r.skip(n * size);
        return r.ok();
    }
    const uint64_t size = scalar_size(type);
    if (size == 0) return false;
    r.skip(size);
    return r.ok();
}

std::string type_word(uint32_t type) {
    const char* name = gguf_type_name(static_cast<gguf_type>(type));
    return name ? name : std::to_string(type);
}

void check_alignment_type(const std::string& key, uint32_t type) {
    if (key == GGUF_KEY_GENERAL_ALIGNMENT && type != GGUF_TYPE_UINT32) {
        throw std::runtime_error("GGUF key '" + key + "' has type " + type_word(type) + ", expected u32");
    }
}

}  // namespace

void gguf_header_check(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return;
    HeaderReader r(file.get());
    if (!r.ok()) return;

    const uint32_t magic = r.read<uint32_t>();
    const uint32_t version = r.read<uint32_t>();
    const int64_t n_tensors = r.read<int64_t>();
    const int64_t n_kv = r.read<int64_t>();
    if (!r.ok() || std::memcmp(&magic, GGUF_MAGIC, 4) != 0 || version < 2 || version > GGUF_VERSION ||
        n_tensors < 0 || n_kv < 0)
        return;

    for (int64_t i = 0; i < n_kv; ++i) {
        const std::string key = r.read_string();
        const uint32_t type = r.read<uint32_t>();
        if (!r.ok()) return;
        // Only a type ggml knows reaches its lookup of the alignment; others it refuses on its own.
        if (type != GGUF_TYPE_ARRAY && scalar_size(type) == 0 && type != GGUF_TYPE_STRING) return;
        check_alignment_type(key, type);
        if (!skip_value(r, type)) return;
    }

    for (int64_t i = 0; i < n_tensors; ++i) {
        const std::string name = r.read_string();
        const uint32_t n_dims = r.read<uint32_t>();
        if (!r.ok() || n_dims > kMaxDims) return;
        for (uint32_t j = 0; j < n_dims; ++j) {
            const int64_t extent = r.read<int64_t>();
            if (!r.ok()) return;
            if (extent == 0) {
                throw std::runtime_error("GGUF tensor '" + name + "' has a zero extent in dimension " +
                                         std::to_string(j));
            }
        }
        r.read<uint32_t>();  // type
        r.read<uint64_t>();  // offset
        if (!r.ok()) return;
    }
}

}  // namespace ggml_runtime
