#include "ZuvuruvUdar/Transcript.h"

#include "ZuvuruvUdar/CanonicalUuid.h"
#include "ZuvuruvUdar/StrictJson.h"
#include "ZuvuruvUdar/UnicodeText.h"

QString transcriptStateRawValue(Transcript::State state) {
    switch (state) {
        case Transcript::State::pending:
            return QStringLiteral("pending");
        case Transcript::State::complete:
            return QStringLiteral("complete");
        case Transcript::State::failed:
            return QStringLiteral("failed");
    }
    return {};
}

std::optional<Transcript::State> transcriptStateFromRawValue(QStringView raw) {
    for (auto state : {Transcript::State::pending, Transcript::State::complete, Transcript::State::failed}) {
        if (raw == transcriptStateRawValue(state)) return state;
    }
    return std::nullopt;
}

Transcript Transcript::create(const QString& source, const QString& translation, double offset,
                              double duration) {
    Transcript record;
    record.id = freshUuid();
    record.createdAt = Instant::now();
    record.source = source;
    record.translation = translation;
    record.offset = offset;
    record.duration = duration;
    return record;
}

nlohmann::json Transcript::toJson() const {
    nlohmann::json json = {
        {"id", jsonFromUuid(id)},
        {"createdAt", jsonFromInstant(createdAt)},
        {"source", jsonFromString(source)},
        {"translation", jsonFromString(translation)},
        {"important", important},
        {"offset", jsonFromDouble(offset)},
        {"duration", jsonFromDouble(duration)},
        {"state", transcriptStateRawValue(state).toStdString()},
    };
    if (audioFile) json["audioFile"] = jsonFromString(*audioFile);
    if (recordingFile) json["recordingFile"] = jsonFromString(*recordingFile);
    if (recordingOffset) json["recordingOffset"] = jsonFromDouble(*recordingOffset);
    if (recognitionSourceLanguage)
        json["recognitionSourceLanguage"] = lectureLanguageToJson(*recognitionSourceLanguage);
    if (recognitionTargetLanguage)
        json["recognitionTargetLanguage"] = lectureLanguageToJson(*recognitionTargetLanguage);
    if (error) json["error"] = jsonFromString(*error);
    return json;
}

Transcript Transcript::fromJson(const nlohmann::json& value, const std::string& path) {
    const JsonObjectReader reader(value, path);
    Transcript record;
    record.id = reader.uuid("id");
    record.createdAt = reader.instant("createdAt");
    record.source = reader.string("source");
    record.translation = reader.string("translation");
    record.important = reader.boolean("important");
    record.offset = reader.number("offset");
    record.duration = reader.number("duration");
    record.audioFile = reader.optionalString("audioFile");
    record.recordingFile = reader.optionalString("recordingFile");
    record.recordingOffset = reader.optionalNumber("recordingOffset");
    record.recognitionSourceLanguage =
        reader.decodeOptional("recognitionSourceLanguage", lectureLanguageFromJson);
    record.recognitionTargetLanguage =
        reader.decodeOptional("recognitionTargetLanguage", lectureLanguageFromJson);
    const QString state = reader.string("state");
    const auto parsed = transcriptStateFromRawValue(state);
    if (!parsed)
        throw JsonDecodeError(reader.memberPath("state"), "not a record state: " + state.toStdString());
    record.state = *parsed;
    record.error = reader.optionalString("error");
    return record;
}

bool operator==(const Transcript& a, const Transcript& b) {
    return a.id == b.id && a.createdAt == b.createdAt && canonicallyEqual(a.source, b.source) &&
           canonicallyEqual(a.translation, b.translation) && a.important == b.important &&
           a.offset == b.offset && a.duration == b.duration &&
           canonicallyEqualOptionals(a.audioFile, b.audioFile) &&
           canonicallyEqualOptionals(a.recordingFile, b.recordingFile) &&
           a.recordingOffset == b.recordingOffset &&
           a.recognitionSourceLanguage == b.recognitionSourceLanguage &&
           a.recognitionTargetLanguage == b.recognitionTargetLanguage && a.state == b.state &&
           canonicallyEqualOptionals(a.error, b.error);
}
