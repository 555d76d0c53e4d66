#pragma once
// One transcript record: a stretch of speech with its recognised text and translation, its place on
// the lecture's time line and in its recording, and its processing state.
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "ZuvuruvUdar/Instant.h"
#include "ZuvuruvUdar/LectureLanguage.h"

struct Transcript {
    // Raw values are the case names.
    enum class State { pending, complete, failed };

    QUuid id;
    Instant createdAt;
    QString source;
    QString translation;
    bool important = false;
    double offset = 0;                     // seconds on the lecture's time line
    double duration = 0;                   // seconds of audio
    std::optional<QString> audioFile;      // a file in "Segments" awaiting recognition
    std::optional<QString> recordingFile;  // one of the lecture's recording files
    std::optional<double> recordingOffset;
    std::optional<LectureLanguage> recognitionSourceLanguage;
    std::optional<LectureLanguage> recognitionTargetLanguage;
    State state = State::complete;
    std::optional<QString> error;  // display text of a failed record

    // A complete record with a fresh id, made now.
    static Transcript create(const QString& source, const QString& translation, double offset,
                             double duration);

    nlohmann::json toJson() const;  // throws JsonEncodeError for a non-finite number
    static Transcript fromJson(const nlohmann::json& value, const std::string& path);
    // Member-wise over every field; texts by canonical equivalence, numbers numerically.
    friend bool operator==(const Transcript& a, const Transcript& b);
};

QString transcriptStateRawValue(Transcript::State state);
std::optional<Transcript::State> transcriptStateFromRawValue(QStringView raw);
