/* libkorvel_nmt_c: a flat C interface over the libkorvel_nmt translation engine.
 *
 * Every record starts with its own size in bytes; a field is read only when that size covers it, so callers
 * built against an older, shorter record keep working and the fields they lack take their defaults.
 * Functions never throw. Status codes: 0 ok, 1 invalid argument, 2 out of memory, 3 other failure; the
 * text of the last failure is kept per thread. */
#ifndef KORVEL_NMT_C_H
#define KORVEL_NMT_C_H

#include <stddef.h>
#include <stdint.h>

#if defined(KORVEL_NMT_C_BUILD)
#define KORVEL_NMT_API __attribute__((visibility("default")))
#else
#define KORVEL_NMT_API
#endif

#ifdef __cplusplus
#define KORVEL_NMT_NOEXCEPT noexcept
#else
#define KORVEL_NMT_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    KORVEL_NMT_OK = 0,
    KORVEL_NMT_INVALID_ARGUMENT = 1,
    KORVEL_NMT_OUT_OF_MEMORY = 2,
    KORVEL_NMT_FAILURE = 3,
};

typedef struct korvel_nmt_translator korvel_nmt_translator;
typedef struct korvel_nmt_result korvel_nmt_result;

typedef struct korvel_nmt_option {
    uint64_t struct_size; /* value is read when at least 12 */
    int32_t value;
} korvel_nmt_option;

typedef struct korvel_nmt_model_options {
    uint64_t struct_size; /* path is read when at least 16, option when at least 20 */
    const char* path;
    int32_t option;
} korvel_nmt_model_options;

typedef struct korvel_nmt_config {
    uint64_t struct_size; /* each pointer is read when the size covers it (16, 24, 32, 40) */
    const korvel_nmt_option* option_a;
    const korvel_nmt_model_options* model;
    const korvel_nmt_option* option_b;
    const korvel_nmt_option* option_c;
} korvel_nmt_config;

KORVEL_NMT_API int korvel_nmt_create(const korvel_nmt_config* config,
                                     korvel_nmt_translator** out) KORVEL_NMT_NOEXCEPT;
KORVEL_NMT_API void korvel_nmt_destroy(korvel_nmt_translator* translator) KORVEL_NMT_NOEXCEPT;
KORVEL_NMT_API int korvel_nmt_translate(korvel_nmt_translator* translator, const char* const* texts,
                                        size_t count, const char* first_language, const char* second_language,
                                        korvel_nmt_result** out) KORVEL_NMT_NOEXCEPT;
KORVEL_NMT_API size_t korvel_nmt_result_count(const korvel_nmt_result* result) KORVEL_NMT_NOEXCEPT;
KORVEL_NMT_API const char* korvel_nmt_result_text(const korvel_nmt_result* result,
                                                  size_t index) KORVEL_NMT_NOEXCEPT;
KORVEL_NMT_API const char* korvel_nmt_result_language(const korvel_nmt_result* result,
                                                      size_t index) KORVEL_NMT_NOEXCEPT;
KORVEL_NMT_API void korvel_nmt_result_destroy(korvel_nmt_result* result) KORVEL_NMT_NOEXCEPT;
KORVEL_NMT_API const char* korvel_nmt_last_error(void) KORVEL_NMT_NOEXCEPT;
KORVEL_NMT_API const char* korvel_nmt_version(void) KORVEL_NMT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* KORVEL_NMT_C_H */
