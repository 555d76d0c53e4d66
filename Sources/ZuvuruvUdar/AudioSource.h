#pragma once
// What the capture records: the microphone, the computer's own audio output, or both mixed. The raw
// value is the case name; it is what the preferences store.
#include <QList>
#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

enum class AudioSource { microphone, system, mixed };

const QList<AudioSource>& allAudioSources();
QString audioSourceRawValue(AudioSource source);
std::optional<AudioSource> audioSourceFromRawValue(QStringView raw);
// Display texts in the current interface language, looked up at every call.
QString audioSourceTitle(AudioSource source);
QString audioSourceDetail(AudioSource source);
// The name of the symbol image that stands for the source ("mic", "desktopcomputer", "headphones").
QString audioSourceSymbol(AudioSource source);

nlohmann::json audioSourceToJson(AudioSource source);
AudioSource audioSourceFromJson(const nlohmann::json& value, const std::string& path);
