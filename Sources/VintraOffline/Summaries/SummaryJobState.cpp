#include "Summaries/SummaryJobState.h"

#include "ZuvuruvUdar/L10n.h"

QString SummaryJobState::message() const {
    switch (phase.which) {
        case SummaryJobPhase::Case::chunk:
            return L10n::t(QStringLiteral("summary.chunk"), phase.index, phase.count);
        case SummaryJobPhase::Case::queued:
            return L10n::t(QStringLiteral("summary.queued"));
        case SummaryJobPhase::Case::paused:
            return L10n::t(QStringLiteral("summary.paused"));
        case SummaryJobPhase::Case::merging:
            return L10n::t(QStringLiteral("summary.merging"));
        case SummaryJobPhase::Case::failed:
            return L10n::t(QStringLiteral("summary.failureTitle"));
    }
    return {};
}
