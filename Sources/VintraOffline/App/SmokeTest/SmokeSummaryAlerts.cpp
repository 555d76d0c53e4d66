#include "App/SmokeTest/SmokeSummaryAlerts.h"

#include "ZuvuruvUdar/CanonicalUuid.h"
#include "ZuvuruvUdar/L10n.h"

namespace SmokeSummaryAlerts {

std::vector<SummaryCompletion> queueFor(const Lecture& lecture) {
    return {
        SummaryCompletion{freshUuid(), lecture.id, lecture.title, std::nullopt},
        SummaryCompletion{freshUuid(), lecture.id, lecture.title, L10n::t(QStringLiteral("summary.reductionFailed"))},
    };
}

}  // namespace SmokeSummaryAlerts
