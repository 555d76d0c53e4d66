#pragma once
// How a failed service operation is described: the user text for each kind of failure, and the small
// report of the last failed operation {"operation", "stage", "domain", "code", "time"} with the
// failure's stable domain and code (a system error's category and value, "CommerceError" and the
// case's number, "JsonDecodeError" and 0).
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <exception>

#include "Services/TransportFailure.h"

struct OperationFailure {
    // The interface text for the failure, in the current language.
    static QString message(const std::exception_ptr& failure);
    // The domain when it matches "^[A-Za-z0-9._-]{1,120}$", else "other".
    static QString domain(const std::exception_ptr& failure);
    static std::int64_t code(const std::exception_ptr& failure);
    // The report's compact JSON; the time in ISO 8601 to the second, in UTC.
    static QByteArray report(const QString& operation, const QString& stage, const std::exception_ptr& failure,
                             const QDateTime& time);
    static bool isAuthenticationRequired(const std::exception_ptr& failure);
};
