#include "tensor_dump.h"

#include <algorithm>
#include <bit>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace korvel::testmodels {

namespace {

// An index of a few thousand tensors is far below this; anything larger is not a dump.
constexpr uintmax_t kMaxIndexBytes = 64ull << 20;

[[noreturn]] void fail(const std::string& file, const std::string& what) {
    throw std::runtime_error("tensor dump " + file + ": " + what);
}

nlohmann::json read_index(const std::string& path) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) fail(path, "cannot be read");
    if (size > kMaxIndexBytes) fail(path, "index is larger than 64 MB");
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(path, "cannot be read");
    try {
        return nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& e) {
        fail(path, std::string("is not valid JSON: ") + e.what());
    }
}

// GGUF keeps no trailing unit extents (ggml order), so [128, 1] and [128] name the same tensor.
std::vector<int64_t> without_trailing_units(std::vector<int64_t> ggml_shape) {
    while (ggml_shape.size() > 1 && ggml_shape.back() == 1) ggml_shape.pop_back();
    return ggml_shape;
}

}  // namespace

std::string shape_text(const std::vector<int64_t>& shape) {
    std::string s = "[";
    for (size_t i = 0; i < shape.size(); ++i) s += (i ? ", " : "") + std::to_string(shape[i]);
    return s + "]";
}

TensorDump TensorDump::open(const std::string& prefix) {
    TensorDump d;
    d.prefix_ = prefix;
    const std::string json_path = prefix + ".json";
    const std::string bin_path = prefix + ".bin";
    const nlohmann::json index = read_index(json_path);
    if (!index.is_object()) fail(json_path, "top level is not an object");
    if (index.contains("metadata")) {
        if (!index["metadata"].is_object()) fail(json_path, "\"metadata\" is not an object");
        d.metadata_ = index["metadata"];
    } else {
        d.metadata_ = nlohmann::json::object();
    }
    if (!index.contains("tensors") || !index["tensors"].is_array()) fail(json_path, "\"tensors\" is not an array");

    std::error_code ec;
    d.bin_size_ = std::filesystem::file_size(bin_path, ec);
    if (ec) fail(bin_path, "cannot be read");

    std::set<std::string> names;
    for (const nlohmann::json& t : index["tensors"]) {
        if (!t.is_object() || !t.contains("name") || !t["name"].is_string())
            fail(json_path, "a tensor entry has no string \"name\"");
        Entry e;
        e.name = t["name"].get<std::string>();
        if (!names.insert(e.name).second) fail(json_path, "tensor '" + e.name + "' is listed twice");
        if (!t.contains("shape") || !t["shape"].is_array() || t["shape"].empty() || t["shape"].size() > 4)
            fail(json_path, "tensor '" + e.name + "' needs a shape of 1 to 4 extents");
        uint64_t count = 1;
        for (const nlohmann::json& v : t["shape"]) {
            if (!v.is_number_unsigned() || v.get<uint64_t>() == 0 || v.get<uint64_t>() > (1ull << 31))
                fail(json_path, "tensor '" + e.name + "' has an extent that is not a positive integer");
            e.shape.push_back(v.get<int64_t>());
            count *= v.get<uint64_t>();
            if (count > (1ull << 40)) fail(json_path, "tensor '" + e.name + "' is too large");
        }
        if (!t.contains("offset") || !t["offset"].is_number_unsigned())
            fail(json_path, "tensor '" + e.name + "' needs an unsigned \"offset\"");
        e.offset = t["offset"].get<uint64_t>();
        e.count = count;
        if (e.offset % sizeof(float) != 0) fail(json_path, "tensor '" + e.name + "' is not 4-byte aligned");
        if (e.offset > d.bin_size_ || count * sizeof(float) > d.bin_size_ - e.offset)
            fail(json_path, "tensor '" + e.name + "' lies beyond the end of " + bin_path);
        d.entries_.push_back(std::move(e));
    }
    return d;
}

const TensorDump::Entry* TensorDump::find(const std::string& name) const {
    for (const Entry& e : entries_)
        if (e.name == name) return &e;
    return nullptr;
}

bool TensorDump::has(const std::string& name) const {
    return find(name) != nullptr;
}

std::vector<float> TensorDump::take(const std::string& name, const std::vector<int64_t>& ggml_shape) {
    const Entry* e = find(name);
    if (e == nullptr) throw std::runtime_error("the dump has no tensor '" + name + "', which the layout needs");
    const std::vector<int64_t> wanted(ggml_shape.rbegin(), ggml_shape.rend());
    if (without_trailing_units({e->shape.rbegin(), e->shape.rend()}) != without_trailing_units(ggml_shape)) {
        throw std::runtime_error("dump tensor '" + name + "' has shape " + shape_text(e->shape) +
                                 " (numpy order); the layout needs " + shape_text(wanted));
    }
    std::vector<float> values(e->count);
    std::ifstream in(prefix_ + ".bin", std::ios::binary);
    in.seekg(static_cast<std::streamoff>(e->offset));
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(e->count * sizeof(float)));
    if (!in) fail(prefix_ + ".bin", "cannot read tensor '" + name + "'");
    // The format is little-endian, as is every machine this builds for.
    static_assert(std::endian::native == std::endian::little);
    taken_.insert(name);
    return values;
}

void TensorDump::require_all_taken() const {
    for (const Entry& e : entries_) {
        if (taken_.count(e.name) == 0)
            throw std::runtime_error("dump tensor '" + e.name + "' is not part of the layout");
    }
}

GgufModelWriter::ValueHook TensorDump::value_hook() {
    return [this](const std::string& name, ggml_type, const std::vector<int64_t>& shape) {
        return take(name, shape);
    };
}

}  // namespace korvel::testmodels
