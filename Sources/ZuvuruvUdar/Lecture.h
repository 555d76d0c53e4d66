#pragma once
// One lecture: its transcript records, its latest summary, its recordings and its two languages, with
// the derived questions the views and the summary gate ask. Plain value; nothing is cached.
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "ZuvuruvUdar/Instant.h"
#include "ZuvuruvUdar/LectureLanguage.h"
#include "ZuvuruvUdar/LectureSummary.h"
#include "ZuvuruvUdar/Transcript.h"

struct Lecture {
    QUuid id;
    QString title;
    Instant createdAt;
    LectureLanguage sourceLanguage = LectureLanguage::English;
    LectureLanguage targetLanguage = LectureLanguage::Chinese;
    QList<Transcript> records;
    std::optional<LectureSummary> summary;
    QStringList recordingFiles;   // files in "Recordings"
    double recordedDuration = 0;  // seconds captured so far
    bool isDemo = false;

    // A fresh id, made now, English to Chinese, nothing else.
    static Lecture create(const QString& title);

    // The complete records, in order.
    QList<Transcript> completed() const;
    // Records marked important, whatever their state.
    qsizetype importantCount() const;
    // One line "<ID>:<source>:<translation>" per completed record, joined by "\n"; the text itself.
    QString fingerprint() const;
    // A summary exists and was made from other completed texts than the current ones.
    bool summaryIsStale() const;
    // The trimmed query is empty, or found (ignoring case) in the title or any record's texts.
    bool matches(const QString& query) const;

    nlohmann::json toJson() const;
    static Lecture fromJson(const nlohmann::json& value, const std::string& path);
    friend bool operator==(const Lecture& a, const Lecture& b);
};
