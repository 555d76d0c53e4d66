#include "ZuvuruvUdar/Instant.h"

#include <cmath>

Instant Instant::now() {
    return fromUnixSeconds(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

Instant Instant::fromDateTime(const QDateTime& dateTime) {
    return fromUnixSeconds(static_cast<double>(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

QDateTime Instant::toDateTime() const {
    const double milliseconds = std::round(unixSeconds() * 1000.0);
    // Outside this range the cast to qint64 would be undefined; QDateTime cannot hold such dates anyway.
    if (!std::isfinite(milliseconds) || milliseconds < -9.2e18 || milliseconds > 9.2e18) return {};
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(milliseconds), Qt::UTC);
}
