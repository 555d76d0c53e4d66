#include "Services/ModelRangeAcceptance.h"

#include "ZuvuruvUdar/L10n.h"

QByteArray ModelRange::requestHeader() const {
    return "bytes=" + QByteArray::number(offset) + '-' + QByteArray::number(offset + count - 1);
}

QString ModelRange::contentRange() const {
    return QStringLiteral("bytes %1-%2/%3").arg(offset).arg(offset + count - 1).arg(total);
}

bool ModelRangeAcceptance::respond(const RangeResponseHead& head) {
    if (responded_) return accepted_;
    responded_ = true;
    if (head.status == 0) {
        failure_ = CommerceError::invalidResponse();
        return false;
    }
    const bool rangeMatches = head.status == 206 && head.contentRange == range_.contentRange();
    const bool acceptable = head.status == 200 && range_.offset == 0
                                ? (range_.count == range_.total || rangeMatches)
                                : rangeMatches;
    const bool lengthFits = !head.contentLength || *head.contentLength == range_.count;
    const bool identity = !head.contentEncoding || *head.contentEncoding == QStringLiteral("identity");
    if (acceptable && lengthFits && identity) {
        accepted_ = true;
        return true;
    }
    failure_ = head.status == 403 ? CommerceError::service(403, L10n::t(QStringLiteral("ui.3e078704ee5499d9")))
                                  : CommerceError::message(L10n::t(QStringLiteral("ui.70ccece7de75d443")));
    return false;
}

bool ModelRangeAcceptance::admit(std::int64_t length) {
    if (!accepted_ || failure_) return false;
    if (received_ + length > range_.count) {
        failure_ = CommerceError::invalidResponse();
        return false;
    }
    return true;
}

void ModelRangeAcceptance::writeFailed() {
    if (!failure_) failure_ = CommerceError::message(L10n::t(QStringLiteral("ui.6c1ac9626e214c4c")));
}

std::optional<CommerceError> ModelRangeAcceptance::outcome(bool transportError) const {
    if (failure_) return failure_;
    if (transportError) return CommerceError::network();
    if (accepted_ && received_ == range_.count) return std::nullopt;
    return CommerceError::invalidResponse();
}
