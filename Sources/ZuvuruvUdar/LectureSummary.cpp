#include "ZuvuruvUdar/LectureSummary.h"

#include "ZuvuruvUdar/StrictJson.h"
#include "ZuvuruvUdar/UnicodeText.h"

LectureSummary LectureSummary::create(const SummaryContent& source, const SummaryContent& translation,
                                      std::int64_t sourceCount, const QString& sourceFingerprint) {
    return LectureSummary{source, translation, Instant::now(), sourceCount, sourceFingerprint};
}

nlohmann::json LectureSummary::toJson() const {
    return {{"source", source.toJson()},
            {"translation", translation.toJson()},
            {"generatedAt", jsonFromInstant(generatedAt)},
            {"sourceCount", sourceCount},
            {"sourceFingerprint", jsonFromString(sourceFingerprint)}};
}

LectureSummary LectureSummary::fromJson(const nlohmann::json& value, const std::string& path) {
    const JsonObjectReader reader(value, path);
    LectureSummary summary;
    summary.source = reader.decode("source", SummaryContent::fromJson);
    summary.translation = reader.decode("translation", SummaryContent::fromJson);
    summary.generatedAt = reader.instant("generatedAt");
    summary.sourceCount = reader.int64("sourceCount");
    summary.sourceFingerprint = reader.string("sourceFingerprint");
    return summary;
}

bool operator==(const LectureSummary& a, const LectureSummary& b) {
    return a.source == b.source && a.translation == b.translation && a.generatedAt == b.generatedAt &&
           a.sourceCount == b.sourceCount && canonicallyEqual(a.sourceFingerprint, b.sourceFingerprint);
}
