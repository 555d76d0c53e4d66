#pragma once
// A lecture's summary in both languages, with when it was made and from which completed records
// (their count and the lecture's fingerprint at that moment, which decides staleness).
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "ZuvuruvUdar/Instant.h"
#include "ZuvuruvUdar/SummaryContent.h"

struct LectureSummary {
    SummaryContent source;
    SummaryContent translation;
    Instant generatedAt;
    std::int64_t sourceCount = 0;
    QString sourceFingerprint;

    // Generated now.
    static LectureSummary create(const SummaryContent& source, const SummaryContent& translation,
                                 std::int64_t sourceCount, const QString& sourceFingerprint);

    nlohmann::json toJson() const;
    static LectureSummary fromJson(const nlohmann::json& value, const std::string& path);
    friend bool operator==(const LectureSummary& a, const LectureSummary& b);
};
