#include "ZuvuruvUdar/LectureLanguage.h"

#include <array>

#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/StrictJson.h"

namespace {

struct Row {
    LectureLanguage language;
    const char* raw;
    const char* titleKey;
};

constexpr std::array<Row, 14> rows{{
    {LectureLanguage::automatic, "auto", "ui.3b89fd6b0cedd01e"},
    {LectureLanguage::English, "English", "ui.d1648bacbc1630a6"},
    {LectureLanguage::Chinese, "Chinese", "ui.72726d8818f69306"},
    {LectureLanguage::Japanese, "Japanese", "ui.3a944ddb3868f4b2"},
    {LectureLanguage::Korean, "Korean", "ui.259cdcf751996c6c"},
    {LectureLanguage::French, "French", "ui.99cdf164a8140865"},
    {LectureLanguage::German, "German", "ui.7566092dce7261d0"},
    {LectureLanguage::Spanish, "Spanish", "ui.6c872d27f8359dc7"},
    {LectureLanguage::Italian, "Italian", "ui.5bdde8257c53cfbc"},
    {LectureLanguage::Portuguese, "Portuguese", "ui.6ce072a79389aa68"},
    {LectureLanguage::Russian, "Russian", "ui.bdb6608a4dc8d212"},
    {LectureLanguage::Arabic, "Arabic", "ui.fc9a0bdeb77f9539"},
    {LectureLanguage::Vietnamese, "Vietnamese", "ui.8648ba069ee0169a"},
    {LectureLanguage::Thai, "Thai", "ui.a15fb0d0595f0bf8"},
}};

const Row& rowOf(LectureLanguage language) {
    return rows[static_cast<size_t>(language)];
}

}  // namespace

const QList<LectureLanguage>& allLectureLanguages() {
    static const QList<LectureLanguage> all = [] {
        QList<LectureLanguage> list;
        for (const Row& row : rows) list.append(row.language);
        return list;
    }();
    return all;
}

QString lectureLanguageRawValue(LectureLanguage language) {
    return QString::fromLatin1(rowOf(language).raw);
}

std::optional<LectureLanguage> lectureLanguageFromRawValue(QStringView raw) {
    for (const Row& row : rows) {
        if (raw == QLatin1String(row.raw)) return row.language;
    }
    return std::nullopt;
}

QString lectureLanguageTitle(LectureLanguage language) {
    return L10n::t(QString::fromLatin1(rowOf(language).titleKey));
}

nlohmann::json lectureLanguageToJson(LectureLanguage language) {
    return std::string(rowOf(language).raw);
}

LectureLanguage lectureLanguageFromJson(const nlohmann::json& value, const std::string& path) {
    const auto language = lectureLanguageFromRawValue(jsonToString(value, path));
    if (!language) throw JsonDecodeError(path, "not a lecture language: " + value.get<std::string>());
    return *language;
}
