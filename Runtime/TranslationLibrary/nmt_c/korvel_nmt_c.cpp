#include "korvel_nmt_c.h"

#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvel/nmt/translator.h"

struct korvel_nmt_translator {
    explicit korvel_nmt_translator(korvel::nmt::TranslatorConfig config) : engine(std::move(config)) {}
    korvel::nmt::Translator engine;
};

struct korvel_nmt_result {
    std::vector<korvel::nmt::TranslationItem> items;
};

namespace {

constexpr int kDefaultModelOption = 1024;
constexpr int kDefaultOptionB = 256;
constexpr int kDefaultOptionC = 1;
constexpr char kModelPathRequired[] = "translator config: model.path is required";

// An empty std::string constructs without allocating, so touching it cannot fail. When storing a text does
// fail (no memory), the static fallback takes its place: reporting an error must never throw.
thread_local std::string g_last_error;
thread_local const char* g_last_error_fallback = nullptr;

void set_last_error(const char* text) noexcept {
    try {
        g_last_error.assign(text);
        g_last_error_fallback = nullptr;
    } catch (...) {
        g_last_error_fallback = "out of memory";
    }
}

// Reads a field of a caller's record only when its declared size covers the whole field; the record may be
// shorter than our struct, so fields are copied out by offset rather than read through the struct type.
template <typename Field>
bool read_field(const void* record, size_t offset, Field& field) {
    uint64_t size = 0;
    std::memcpy(&size, record, sizeof size);
    if (size < offset + sizeof(Field)) return false;
    std::memcpy(&field, static_cast<const char*>(record) + offset, sizeof(Field));
    return true;
}

template <typename Record>
const Record* read_pointer(const korvel_nmt_config* config, size_t offset) {
    const Record* pointer = nullptr;
    if (!config || !read_field(config, offset, pointer)) return nullptr;
    return pointer;
}

int option_value(const korvel_nmt_option* option, int fallback) {
    int32_t value = fallback;
    if (option) read_field(option, offsetof(korvel_nmt_option, value), value);
    return value;
}

korvel::nmt::TranslatorConfig fill_config(const korvel_nmt_config* config) {
    korvel::nmt::TranslatorConfig filled;
    filled.device =
        option_value(read_pointer<korvel_nmt_option>(config, offsetof(korvel_nmt_config, option_a)), 0);

    const auto* model = read_pointer<korvel_nmt_model_options>(config, offsetof(korvel_nmt_config, model));
    const char* path = nullptr;
    int32_t model_option = kDefaultModelOption;
    if (model) {
        read_field(model, offsetof(korvel_nmt_model_options, path), path);
        read_field(model, offsetof(korvel_nmt_model_options, option), model_option);
    }
    if (path) filled.model.path = path;
    filled.model.max_input_bytes = model_option > 0 ? model_option : kDefaultModelOption;

    int option_b = option_value(
        read_pointer<korvel_nmt_option>(config, offsetof(korvel_nmt_config, option_b)), kDefaultOptionB);
    filled.max_batch_size = option_b > 0 ? option_b : kDefaultOptionB;
    int option_c = option_value(
        read_pointer<korvel_nmt_option>(config, offsetof(korvel_nmt_config, option_c)), kDefaultOptionC);
    filled.threads = option_c >= 2 ? option_c : 1;
    filled.use_gpu = false;
    return filled;
}

// Maps whatever the current exception is to a status code and the thread's error text.
int fail_with_current_exception() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        set_last_error("out of memory");
        return KORVEL_NMT_OUT_OF_MEMORY;
    } catch (const std::invalid_argument& error) {
        set_last_error(error.what());
        return KORVEL_NMT_INVALID_ARGUMENT;
    } catch (const std::exception& error) {
        set_last_error(error.what());
        return KORVEL_NMT_FAILURE;
    } catch (...) {
        set_last_error("unknown error");
        return KORVEL_NMT_FAILURE;
    }
}

}  // namespace

extern "C" {

int korvel_nmt_create(const korvel_nmt_config* config, korvel_nmt_translator** out) noexcept {
    if (!out) return KORVEL_NMT_INVALID_ARGUMENT;
    *out = nullptr;
    try {
        korvel::nmt::TranslatorConfig filled = fill_config(config);
        if (filled.model.path.empty()) {
            set_last_error(kModelPathRequired);
            return KORVEL_NMT_INVALID_ARGUMENT;
        }
        auto handle = std::make_unique<korvel_nmt_translator>(std::move(filled));
        *out = handle.release();
        return KORVEL_NMT_OK;
    } catch (...) {
        return fail_with_current_exception();
    }
}

void korvel_nmt_destroy(korvel_nmt_translator* translator) noexcept {
    delete translator;
}

int korvel_nmt_translate(korvel_nmt_translator* translator, const char* const* texts, size_t count,
                         const char* first_language, const char* second_language,
                         korvel_nmt_result** out) noexcept {
    if (!translator || !out || (!texts && count > 0)) return KORVEL_NMT_INVALID_ARGUMENT;
    *out = nullptr;
    try {
        std::vector<std::string> inputs;
        inputs.reserve(count);
        for (size_t i = 0; i < count; ++i) inputs.emplace_back(texts[i] ? texts[i] : "");
        const std::string first = first_language ? first_language : "";
        const std::string second = second_language ? second_language : "";
        auto result = std::make_unique<korvel_nmt_result>();
        result->items = translator->engine.translate(inputs, first, second);
        *out = result.release();
        return KORVEL_NMT_OK;
    } catch (...) {
        return fail_with_current_exception();
    }
}

size_t korvel_nmt_result_count(const korvel_nmt_result* result) noexcept {
    return result ? result->items.size() : 0;
}

const char* korvel_nmt_result_text(const korvel_nmt_result* result, size_t index) noexcept {
    if (!result || index >= result->items.size()) return nullptr;
    return result->items[index].text.c_str();
}

const char* korvel_nmt_result_language(const korvel_nmt_result* result, size_t index) noexcept {
    if (!result || index >= result->items.size()) return nullptr;
    return result->items[index].language.c_str();
}

void korvel_nmt_result_destroy(korvel_nmt_result* result) noexcept {
    delete result;
}

const char* korvel_nmt_last_error(void) noexcept {
    return g_last_error_fallback ? g_last_error_fallback : g_last_error.c_str();
}

const char* korvel_nmt_version(void) noexcept {
    return "korvel-nmt 0.1.0";
}

}  // extern "C"
