#include "model_import.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

#include "gguf.h"

namespace korvel::testmodels {

namespace {

std::map<std::string, ImportFill>& registry() {
    static std::map<std::string, ImportFill> kinds;
    return kinds;
}

[[noreturn]] void key_fault(const std::string& key, const std::string& what) {
    throw std::runtime_error("dump metadata '" + key + "' " + what);
}

// Whether the layout's value of key `id` equals the dump's JSON value.
bool same_value(const gguf_context* ctx, int64_t id, const nlohmann::json& v) {
    switch (gguf_get_kv_type(ctx, id)) {
        case GGUF_TYPE_UINT32:
            return v.is_number_integer() && v.get<int64_t>() == int64_t(gguf_get_val_u32(ctx, id));
        case GGUF_TYPE_INT32:
            return v.is_number_integer() && v.get<int64_t>() == int64_t(gguf_get_val_i32(ctx, id));
        case GGUF_TYPE_FLOAT32:
            return v.is_number() && v.get<float>() == gguf_get_val_f32(ctx, id);
        case GGUF_TYPE_BOOL:
            return v.is_boolean() && v.get<bool>() == gguf_get_val_bool(ctx, id);
        case GGUF_TYPE_STRING:
            return v.is_string() && v.get<std::string>() == gguf_get_val_str(ctx, id);
        case GGUF_TYPE_ARRAY: {
            if (!v.is_array() || v.size() != gguf_get_arr_n(ctx, id)) return false;
            const gguf_type t = gguf_get_arr_type(ctx, id);
            for (size_t i = 0; i < v.size(); ++i) {
                if (t == GGUF_TYPE_STRING) {
                    if (!v[i].is_string() || v[i].get<std::string>() != gguf_get_arr_str(ctx, id, i)) return false;
                } else if (t == GGUF_TYPE_INT32) {
                    const auto* data = static_cast<const int32_t*>(gguf_get_arr_data(ctx, id));
                    if (!v[i].is_number_integer() || v[i].get<int64_t>() != data[i]) return false;
                } else {
                    return false;
                }
            }
            return true;
        }
        default:
            return false;
    }
}

void add_key(GgufModelWriter& w, const std::string& key, const nlohmann::json& v) {
    if (v.is_string()) {
        w.set_str(key, v.get<std::string>());
    } else if (v.is_boolean()) {
        w.set_bool(key, v.get<bool>());
    } else if (v.is_number_unsigned()) {
        if (v.get<uint64_t>() > std::numeric_limits<uint32_t>::max()) key_fault(key, "does not fit in u32");
        w.set_u32(key, v.get<uint32_t>());
    } else if (v.is_number_integer()) {
        if (v.get<int64_t>() < std::numeric_limits<int32_t>::min()) key_fault(key, "does not fit in i32");
        w.set_i32(key, v.get<int32_t>());
    } else if (v.is_number_float()) {
        if (!std::isfinite(v.get<double>())) key_fault(key, "is not finite");
        w.set_f32(key, v.get<float>());
    } else if (v.is_array() && !v.empty() && std::all_of(v.begin(), v.end(), [](auto& e) { return e.is_string(); })) {
        w.set_str_array(key, v.get<std::vector<std::string>>());
    } else if (v.is_array() && !v.empty() &&
               std::all_of(v.begin(), v.end(), [](auto& e) { return e.is_number_integer(); })) {
        for (const auto& e : v) {
            if (e.get<int64_t>() < std::numeric_limits<int32_t>::min() ||
                e.get<int64_t>() > std::numeric_limits<int32_t>::max())
                key_fault(key, "holds a value that does not fit in i32");
        }
        w.set_i32_array(key, v.get<std::vector<int32_t>>());
    } else {
        key_fault(key, "has a type the importer cannot write");
    }
}

}  // namespace

ImportKindRegistration::ImportKindRegistration(const std::string& kind, ImportFill fill) {
    registry()[kind] = std::move(fill);
}

std::vector<std::string> import_kinds() {
    std::vector<std::string> names;
    for (const auto& [name, fill] : registry()) names.push_back(name);
    return names;
}

void apply_dump_metadata(const TensorDump& dump, GgufModelWriter& w) {
    for (const auto& [key, value] : dump.metadata().items()) {
        const int64_t id = gguf_find_key(w.context(), key.c_str());
        if (id < 0) {
            add_key(w, key, value);
        } else if (!same_value(w.context(), id, value)) {
            key_fault(key, "is " + value.dump() + ", which differs from the layout's value");
        }
    }
}

void import_model(const std::string& kind, const std::string& dump_prefix, const std::string& out) {
    const auto it = registry().find(kind);
    if (it == registry().end()) throw std::invalid_argument("unknown model kind '" + kind + "'");
    TensorDump dump = TensorDump::open(dump_prefix);
    GgufModelWriter w;
    w.set_value_hook(dump.value_hook());
    it->second(dump, w);
    apply_dump_metadata(dump, w);
    dump.require_all_taken();
    w.write(out);
}

}  // namespace korvel::testmodels
