#pragma once
// The one table from lecture language raw values (as request bodies carry them) to recogniser language
// codes. Plain C++ without Qt, so that the engines, which are not Qt programs, read the same table as the
// application's realtime client.
#include <array>
#include <optional>
#include <string_view>

struct RecognizerLanguageEntry {
    std::string_view rawValue;  // LectureLanguage raw value
    std::string_view code;      // recogniser code: "auto" or BCP-47
};

inline constexpr std::array<RecognizerLanguageEntry, 14> recognizerLanguageTable = {{
    {"auto", "auto"},
    {"English", "en-US"},
    {"Chinese", "zh-CN"},
    {"Japanese", "ja-JP"},
    {"Korean", "ko-KR"},
    {"French", "fr-FR"},
    {"German", "de-DE"},
    {"Spanish", "es-ES"},
    {"Italian", "it-IT"},
    {"Portuguese", "pt-PT"},
    {"Russian", "ru-RU"},
    {"Arabic", "ar"},
    {"Vietnamese", "vi-VN"},
    {"Thai", "th-TH"},
}};

inline std::optional<std::string_view> recognizerCodeForRawValue(std::string_view rawValue) {
    for (const auto& entry : recognizerLanguageTable)
        if (entry.rawValue == rawValue) return entry.code;
    return std::nullopt;
}

inline bool isRecognizerCode(std::string_view code) {
    for (const auto& entry : recognizerLanguageTable)
        if (entry.code == code) return true;
    return false;
}
