#pragma once
// The language choices of a lecture, `auto` (no fixed language) and thirteen languages. The raw value is
// the case name exactly as written ("auto", "English", ...): it is the JSON form, what the preferences
// store and the language identifier the inference runtime receives.
#include <QList>
#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

enum class LectureLanguage {
    automatic,  // raw value "auto"
    English,
    Chinese,
    Japanese,
    Korean,
    French,
    German,
    Spanish,
    Italian,
    Portuguese,
    Russian,
    Arabic,
    Vietnamese,
    Thai,
};

// The 14 cases, `auto` first and Thai last.
const QList<LectureLanguage>& allLectureLanguages();
QString lectureLanguageRawValue(LectureLanguage language);
// The case whose raw value equals `raw` exactly (so "english" gives none).
std::optional<LectureLanguage> lectureLanguageFromRawValue(QStringView raw);
// The display name in the current interface language, looked up at every call.
QString lectureLanguageTitle(LectureLanguage language);

nlohmann::json lectureLanguageToJson(LectureLanguage language);
LectureLanguage lectureLanguageFromJson(const nlohmann::json& value, const std::string& path);
