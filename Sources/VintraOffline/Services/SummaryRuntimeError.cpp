#include "Services/SummaryRuntimeError.h"

#include "ZuvuruvUdar/L10n.h"

std::optional<SummaryRuntimeError> SummaryRuntimeError::fromDetail(const QString& detail) {
    if (detail == QLatin1String("SUMMARY_RESOURCES_LOW")) return SummaryRuntimeError(Case::resourcesLow);
    if (detail == QLatin1String("SUMMARY_WORKER_UNAVAILABLE"))
        return SummaryRuntimeError(Case::workerUnavailable);
    if (detail == QLatin1String("SUMMARY_QUEUE_BUSY")) return SummaryRuntimeError(Case::queueBusy);
    return std::nullopt;
}

QString SummaryRuntimeError::errorDescription() const {
    switch (case_) {
        case Case::resourcesLow:
            return L10n::t(QStringLiteral("summary.resourcesLow"));
        case Case::workerUnavailable:
            return L10n::t(QStringLiteral("summary.workerUnavailable"));
        case Case::queueBusy:
            break;
    }
    return L10n::t(QStringLiteral("summary.queueBusy"));
}
