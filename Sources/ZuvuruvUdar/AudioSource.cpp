#include "ZuvuruvUdar/AudioSource.h"

#include <array>

#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/StrictJson.h"

namespace {

struct Row {
    AudioSource source;
    const char* raw;
    const char* titleKey;
    const char* detailKey;
    const char* symbol;
};

constexpr std::array<Row, 3> rows{{
    {AudioSource::microphone, "microphone", "ui.db9824b046a7f145", "ui.ddfa9d461c2bd107", "mic"},
    {AudioSource::system, "system", "ui.e271ab979e8aae19", "ui.2cd8c6c2822ae834", "desktopcomputer"},
    {AudioSource::mixed, "mixed", "ui.2a9aac43c375b774", "ui.4ee9ff6148b24571", "headphones"},
}};

const Row& rowOf(AudioSource source) {
    return rows[static_cast<size_t>(source)];
}

}  // namespace

const QList<AudioSource>& allAudioSources() {
    static const QList<AudioSource> all{AudioSource::microphone, AudioSource::system, AudioSource::mixed};
    return all;
}

QString audioSourceRawValue(AudioSource source) {
    return QString::fromLatin1(rowOf(source).raw);
}

std::optional<AudioSource> audioSourceFromRawValue(QStringView raw) {
    for (const Row& row : rows) {
        if (raw == QLatin1String(row.raw)) return row.source;
    }
    return std::nullopt;
}

QString audioSourceTitle(AudioSource source) {
    return L10n::t(QString::fromLatin1(rowOf(source).titleKey));
}
QString audioSourceDetail(AudioSource source) {
    return L10n::t(QString::fromLatin1(rowOf(source).detailKey));
}
QString audioSourceSymbol(AudioSource source) {
    return QString::fromLatin1(rowOf(source).symbol);
}

nlohmann::json audioSourceToJson(AudioSource source) {
    return std::string(rowOf(source).raw);
}

AudioSource audioSourceFromJson(const nlohmann::json& value, const std::string& path) {
    const auto source = audioSourceFromRawValue(jsonToString(value, path));
    if (!source) throw JsonDecodeError(path, "not an audio source: " + value.get<std::string>());
    return *source;
}
