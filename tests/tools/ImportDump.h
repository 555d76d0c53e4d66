// A trainer's dump of a model file for the importer's tests: every key, every trained tensor as F32 in
// numpy order, written where korvel-import-model reads it; and the tool run on it.
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ggml.h"
#include "gguf.h"

namespace korvel_test::import {

inline std::vector<char> bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Dump {
    nlohmann::json index;
    std::vector<float> values;

    static Dump of(const std::string& gguf_path) {
        ggml_context* data = nullptr;
        gguf_init_params params{false, &data};
        gguf_context* ctx = gguf_init_from_file(gguf_path.c_str(), params);
        if (ctx == nullptr) throw std::runtime_error("cannot read " + gguf_path);
        Dump d;
        nlohmann::json& meta = d.index["metadata"] = nlohmann::json::object();
        for (int64_t i = 0; i < gguf_get_n_kv(ctx); ++i) {
            const std::string key = gguf_get_key(ctx, i);
            if (key == "general.alignment") continue;
            switch (gguf_get_kv_type(ctx, i)) {
                case GGUF_TYPE_UINT32: meta[key] = gguf_get_val_u32(ctx, i); break;
                case GGUF_TYPE_INT32: meta[key] = gguf_get_val_i32(ctx, i); break;
                case GGUF_TYPE_FLOAT32: meta[key] = double(gguf_get_val_f32(ctx, i)); break;
                case GGUF_TYPE_BOOL: meta[key] = gguf_get_val_bool(ctx, i); break;
                case GGUF_TYPE_STRING: meta[key] = gguf_get_val_str(ctx, i); break;
                case GGUF_TYPE_ARRAY:
                    meta[key] = nlohmann::json::array();
                    for (size_t k = 0; k < gguf_get_arr_n(ctx, i); ++k) meta[key].push_back(gguf_get_arr_str(ctx, i, k));
                    break;
                default: throw std::runtime_error("unexpected key type of " + key);
            }
        }
        d.index["tensors"] = nlohmann::json::array();
        for (int64_t i = 0; i < gguf_get_n_tensors(ctx); ++i) {
            const std::string name = gguf_get_tensor_name(ctx, i);
            if (name == "encoder.pos_enc.pe" || name == "preprocessor.fb") continue;  // computed, not trained
            ggml_tensor* t = ggml_get_tensor(data, name.c_str());
            std::vector<int64_t> shape;
            for (int k = ggml_n_dims(t) - 1; k >= 0; --k) shape.push_back(t->ne[k]);
            d.index["tensors"].push_back({{"name", name}, {"shape", shape}, {"offset", d.values.size() * 4}});
            for (int64_t k = 0; k < ggml_nelements(t); ++k) {
                d.values.push_back(t->type == GGML_TYPE_F16
                                       ? ggml_fp16_to_fp32(static_cast<const ggml_fp16_t*>(t->data)[k])
                                       : static_cast<const float*>(t->data)[k]);
            }
        }
        gguf_free(ctx);
        ggml_free(data);
        return d;
    }

    int tensor(const std::string& name) const {
        for (size_t i = 0; i < index["tensors"].size(); ++i)
            if (index["tensors"][i]["name"] == name) return int(i);
        throw std::runtime_error("no tensor " + name);
    }

    void write(const std::string& prefix) const {
        std::ofstream(prefix + ".json") << index.dump(1);
        std::ofstream bin(prefix + ".bin", std::ios::binary);
        bin.write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * sizeof(float)));
    }
};

// Writes the dump under `prefix` and runs the importer on it; returns its exit status and output.
inline int run_import(const std::string& tool, const std::string& kind, const Dump& dump, const std::string& prefix,
                      const std::string& out, std::string& output) {
    dump.write(prefix);
    const std::string cmd = "'" + tool + "' --kind " + kind + " --dump '" + prefix + "' --out '" + out + "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    output.clear();
    char buf[512];
    while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) output += buf;
    return p == nullptr ? -1 : ::pclose(p);
}

}  // namespace korvel_test::import
