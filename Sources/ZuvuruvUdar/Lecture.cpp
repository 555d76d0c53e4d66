#include "ZuvuruvUdar/Lecture.h"

#include "ZuvuruvUdar/CanonicalUuid.h"
#include "ZuvuruvUdar/StrictJson.h"
#include "ZuvuruvUdar/UnicodeText.h"

Lecture Lecture::create(const QString& title) {
    Lecture lecture;
    lecture.id = freshUuid();
    lecture.title = title;
    lecture.createdAt = Instant::now();
    return lecture;
}

QList<Transcript> Lecture::completed() const {
    QList<Transcript> result;
    for (const Transcript& record : records) {
        if (record.state == Transcript::State::complete) result.append(record);
    }
    return result;
}

qsizetype Lecture::importantCount() const {
    qsizetype count = 0;
    for (const Transcript& record : records) count += record.important ? 1 : 0;
    return count;
}

QString Lecture::fingerprint() const {
    QString text;
    bool first = true;
    for (const Transcript& record : records) {
        if (record.state != Transcript::State::complete) continue;
        if (!first) text += u'\n';
        first = false;
        text += canonicalUuidText(record.id) + u':' + record.source + u':' + record.translation;
    }
    return text;
}

bool Lecture::summaryIsStale() const {
    if (!summary) return false;
    return !canonicallyEqual(summary->sourceFingerprint, fingerprint());
}

bool Lecture::matches(const QString& query) const {
    const QString trimmed = canonicalForm(trimmedWhiteSpace(query));
    if (trimmed.isEmpty()) return true;
    if (containsCanonicallyIgnoringCase(title, trimmed)) return true;
    for (const Transcript& record : records) {
        if (containsCanonicallyIgnoringCase(record.source, trimmed) ||
            containsCanonicallyIgnoringCase(record.translation, trimmed)) {
            return true;
        }
    }
    return false;
}

nlohmann::json Lecture::toJson() const {
    nlohmann::json recordArray = nlohmann::json::array();
    for (const Transcript& record : records) recordArray.push_back(record.toJson());
    nlohmann::json json = {
        {"id", jsonFromUuid(id)},
        {"title", jsonFromString(title)},
        {"createdAt", jsonFromInstant(createdAt)},
        {"sourceLanguage", lectureLanguageToJson(sourceLanguage)},
        {"targetLanguage", lectureLanguageToJson(targetLanguage)},
        {"records", std::move(recordArray)},
        {"recordingFiles", jsonFromStringList(recordingFiles)},
        {"recordedDuration", jsonFromDouble(recordedDuration)},
        {"isDemo", isDemo},
    };
    if (summary) json["summary"] = summary->toJson();
    return json;
}

Lecture Lecture::fromJson(const nlohmann::json& value, const std::string& path) {
    const JsonObjectReader reader(value, path);
    Lecture lecture;
    lecture.id = reader.uuid("id");
    lecture.title = reader.string("title");
    lecture.createdAt = reader.instant("createdAt");
    lecture.sourceLanguage = reader.decode("sourceLanguage", lectureLanguageFromJson);
    lecture.targetLanguage = reader.decode("targetLanguage", lectureLanguageFromJson);
    const auto records = reader.list<Transcript>("records", &Transcript::fromJson);
    lecture.records = QList<Transcript>(records.begin(), records.end());
    lecture.summary = reader.decodeOptional("summary", LectureSummary::fromJson);
    lecture.recordingFiles = reader.stringList("recordingFiles");
    lecture.recordedDuration = reader.number("recordedDuration");
    lecture.isDemo = reader.boolean("isDemo");
    return lecture;
}

bool operator==(const Lecture& a, const Lecture& b) {
    return a.id == b.id && canonicallyEqual(a.title, b.title) && a.createdAt == b.createdAt &&
           a.sourceLanguage == b.sourceLanguage && a.targetLanguage == b.targetLanguage &&
           a.records == b.records && a.summary == b.summary &&
           canonicallyEqualLists(a.recordingFiles, b.recordingFiles) &&
           a.recordedDuration == b.recordedDuration && a.isDemo == b.isDemo;
}
