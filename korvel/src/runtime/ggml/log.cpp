#include "runtime/ggml/log.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace ggml_runtime {

namespace {

bool starts_with(const char* text, std::string_view prefix) {
    return !prefix.empty() && std::string_view(text).substr(0, prefix.size()) == prefix;
}

// Call sites pass __FILE__, which holds the path the file was compiled from: absolute, or relative to the
// build folder when the compiler cache rewrote it. A line names its file relative to the checkout instead,
// and a file from elsewhere by its base name, so no line carries the build machine's folders.
const char* source_location(const char* file) {
    if (!file) return "";
#if defined(KORVEL_SOURCE_ROOT) && defined(KORVEL_SOURCE_ROOT_FROM_BUILD)
    for (std::string_view root : {std::string_view(KORVEL_SOURCE_ROOT), std::string_view(KORVEL_SOURCE_ROOT_FROM_BUILD)})
        if (starts_with(file, root)) return file + root.size();
#endif
    if (file[0] == '/' || starts_with(file, "../")) {
        const char* slash = std::strrchr(file, '/');
        return slash ? slash + 1 : file;
    }
    return file;
}

}  // namespace

void log_internal(ggml_log_level level, const char* file, int line, const char* tag, const char* fmt, ...) {
    file = source_location(file);
    char message[1024];
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    const int needed = std::vsnprintf(message, sizeof message, fmt, args);
    va_end(args);

    // Short messages keep the line within 2047 characters; long ones are formatted again in full and
    // the line may use the whole 4096-byte buffer.
    char line_buffer[4096];
    if (needed > 1023) {
        std::vector<char> long_message(static_cast<size_t>(needed) + 1);
        std::vsnprintf(long_message.data(), long_message.size(), fmt, again);
        std::snprintf(line_buffer, sizeof line_buffer, "%s:%d:<%s> %s", file, line, tag, long_message.data());
    } else {
        std::snprintf(line_buffer, 2048, "%s:%d:<%s> %s", file, line, tag, message);
    }
    va_end(again);

    ggml_log_callback callback = nullptr;
    void* user_data = nullptr;
    ggml_log_get(&callback, &user_data);
    if (callback) callback(level, line_buffer, user_data);
}

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    GGML_ASSERT(size >= 0 && size < INT_MAX);
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
    const int size2 = std::vsnprintf(buffer.data(), buffer.size(), fmt, again);
    va_end(again);
    GGML_ASSERT(size2 == size);
    return std::string(buffer.data(), static_cast<size_t>(size));
}

}  // namespace ggml_runtime
