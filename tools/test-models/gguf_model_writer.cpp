#include "gguf_model_writer.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace korvel::testmodels {

namespace {

constexpr size_t kMaxTensors = 4096;

int64_t element_count(const std::vector<int64_t>& shape) {
    int64_t n = 1;
    for (int64_t d : shape) n *= d;
    return n;
}

}  // namespace

GgufModelWriter::GgufModelWriter() {
    gguf_ = gguf_init_empty();
    ggml_init_params params{kMaxTensors * ggml_tensor_overhead(), nullptr, true};
    meta_ = ggml_init(params);
    if (gguf_ == nullptr || meta_ == nullptr) throw std::runtime_error("cannot create a GGUF context");
}

GgufModelWriter::~GgufModelWriter() {
    if (meta_ != nullptr) ggml_free(meta_);
    if (gguf_ != nullptr) gguf_free(gguf_);
}

void GgufModelWriter::set_str(const std::string& key, const std::string& value) {
    gguf_set_val_str(gguf_, key.c_str(), value.c_str());
}
void GgufModelWriter::set_u32(const std::string& key, uint32_t value) {
    gguf_set_val_u32(gguf_, key.c_str(), value);
}
void GgufModelWriter::set_i32(const std::string& key, int32_t value) {
    gguf_set_val_i32(gguf_, key.c_str(), value);
}
void GgufModelWriter::set_f32(const std::string& key, float value) {
    gguf_set_val_f32(gguf_, key.c_str(), value);
}
void GgufModelWriter::set_bool(const std::string& key, bool value) {
    gguf_set_val_bool(gguf_, key.c_str(), value);
}

void GgufModelWriter::set_str_array(const std::string& key, const std::vector<std::string>& values) {
    std::vector<const char*> ptrs;
    ptrs.reserve(values.size());
    for (const auto& v : values) ptrs.push_back(v.c_str());
    gguf_set_arr_str(gguf_, key.c_str(), ptrs.data(), ptrs.size());
}

void GgufModelWriter::set_i32_array(const std::string& key, const std::vector<int32_t>& values) {
    gguf_set_arr_data(gguf_, key.c_str(), GGUF_TYPE_INT32, values.data(), values.size());
}

void GgufModelWriter::set_u32_array(const std::string& key, const std::vector<uint32_t>& values) {
    gguf_set_arr_data(gguf_, key.c_str(), GGUF_TYPE_UINT32, values.data(), values.size());
}

void GgufModelWriter::remove_key(const std::string& key) {
    gguf_remove_key(gguf_, key.c_str());
}

void GgufModelWriter::set_matrix_type_filter(ggml_type type,
                                             std::function<bool(const std::string&)> predicate) {
    filter_type_ = type;
    filter_ = std::move(predicate);
}

void GgufModelWriter::override_tensor(const std::string& name, ggml_type type,
                                      const std::vector<int64_t>& shape, const std::vector<float>& values) {
    overrides_[name] = Override{type, shape, values};
}

void GgufModelWriter::add_tensor(const std::string& name, ggml_type type, const std::vector<int64_t>& shape,
                                 const std::vector<float>& values) {
    if (skipped_.erase(name) > 0) return;
    if (auto it = overrides_.find(name); it != overrides_.end()) {
        const Override o = it->second;
        overrides_.erase(it);
        store_values(name, o.type, o.shape, o.values);
        return;
    }
    if (value_hook_) {
        store_values(name, type, shape, value_hook_(name, type, shape));
        return;
    }
    store_values(name, type, shape, values);
}

void GgufModelWriter::store_values(const std::string& name, ggml_type type, const std::vector<int64_t>& shape,
                                   const std::vector<float>& values) {
    if (static_cast<int64_t>(values.size()) != element_count(shape)) {
        throw std::runtime_error("tensor " + name + ": value count does not match its shape");
    }
    if (type == GGML_TYPE_F32 && filter_ && filter_(name)) type = filter_type_;
    std::vector<uint8_t> bytes;
    if (type == GGML_TYPE_F32) {
        bytes.resize(values.size() * sizeof(float));
        std::memcpy(bytes.data(), values.data(), bytes.size());
    } else if (type == GGML_TYPE_F16) {
        bytes.resize(values.size() * sizeof(ggml_fp16_t));
        ggml_fp32_to_fp16_row(values.data(), reinterpret_cast<ggml_fp16_t*>(bytes.data()),
                              static_cast<int64_t>(values.size()));
    } else {
        throw std::runtime_error("tensor " + name + ": only F32 and F16 values are generated");
    }
    add_raw_tensor(name, type, shape, std::move(bytes));
}

void GgufModelWriter::add_raw_tensor(const std::string& name, ggml_type type,
                                     const std::vector<int64_t>& shape, std::vector<uint8_t> bytes) {
    if (shape.empty() || shape.size() > 4) throw std::runtime_error("tensor " + name + ": bad rank");
    int64_t ne[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < shape.size(); ++i) ne[i] = shape[i];
    ggml_tensor* t = ggml_new_tensor(meta_, type, static_cast<int>(shape.size()), ne);
    ggml_set_name(t, name.c_str());
    if (bytes.size() < ggml_nbytes(t)) bytes.resize(ggml_nbytes(t), 0);
    storage_.push_back(std::move(bytes));
    t->data = storage_.back().data();
    gguf_add_tensor(gguf_, t);
}

void GgufModelWriter::write(const std::string& path) const {
    const std::string tmp = path + ".tmp";
    if (!gguf_write_to_file(gguf_, tmp.c_str(), false)) {
        std::remove(tmp.c_str());
        throw std::runtime_error("cannot write " + path);
    }
    std::filesystem::rename(tmp, path);
}

}  // namespace korvel::testmodels
