// Collects metadata and tensors of one model file and writes them with ggml's GGUF writer.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ggml.h"
#include "gguf.h"

namespace korvel::testmodels {

class GgufModelWriter {
  public:
    GgufModelWriter();
    ~GgufModelWriter();
    GgufModelWriter(const GgufModelWriter&) = delete;
    GgufModelWriter& operator=(const GgufModelWriter&) = delete;

    void set_str(const std::string& key, const std::string& value);
    void set_u32(const std::string& key, uint32_t value);
    void set_i32(const std::string& key, int32_t value);
    void set_f32(const std::string& key, float value);
    void set_bool(const std::string& key, bool value);
    void set_str_array(const std::string& key, const std::vector<std::string>& values);
    void set_i32_array(const std::string& key, const std::vector<int32_t>& values);
    void set_u32_array(const std::string& key, const std::vector<uint32_t>& values);

    // Values are given as floats and stored as F32 or F16; shape is ne0 first.
    void add_tensor(const std::string& name, ggml_type type, const std::vector<int64_t>& shape,
                    const std::vector<float>& values);
    // Raw bytes under a declared type and shape, for deliberately inconsistent files.
    void add_raw_tensor(const std::string& name, ggml_type type, const std::vector<int64_t>& shape,
                        std::vector<uint8_t> bytes);

    void remove_key(const std::string& key);
    // F32 tensors whose name the predicate accepts are stored in `type` instead.
    void set_matrix_type_filter(ggml_type type, std::function<bool(const std::string&)> predicate);
    // Later add_tensor calls for this name store these values instead, so a test can build a file that
    // differs from a valid one in exactly one tensor.
    void override_tensor(const std::string& name, ggml_type type, const std::vector<int64_t>& shape,
                         const std::vector<float>& values);

    // Where add_tensor's values come from when set: the hook is asked for every tensor that is not skipped
    // or overridden, with its name, type and shape, and its values replace the caller's. An importer
    // serves real weights through it, so a real file has exactly the layout of a generated one.
    using ValueHook = std::function<std::vector<float>(const std::string& name, ggml_type type,
                                                       const std::vector<int64_t>& shape)>;
    void set_value_hook(ValueHook hook) { value_hook_ = std::move(hook); }

    // The metadata written so far, for callers that compare or extend it.
    const gguf_context* context() const { return gguf_; }

    // Later add_tensor calls for this name do nothing (the test adds its own version, e.g. raw bytes).
    void skip_tensor(const std::string& name) { skipped_.insert(name); }

    // Writes to a temporary name and renames, so a failed run never leaves a half-written model.
    void write(const std::string& path) const;

  private:
    void store_values(const std::string& name, ggml_type type, const std::vector<int64_t>& shape,
                      const std::vector<float>& values);

    gguf_context* gguf_ = nullptr;
    ggml_context* meta_ = nullptr;
    struct Override {
        ggml_type type;
        std::vector<int64_t> shape;
        std::vector<float> values;
    };
    std::map<std::string, Override> overrides_;
    std::set<std::string> skipped_;
    ggml_type filter_type_ = GGML_TYPE_F32;
    std::function<bool(const std::string&)> filter_;
    ValueHook value_hook_;
    std::deque<std::vector<uint8_t>> storage_;
};

}  // namespace korvel::testmodels
