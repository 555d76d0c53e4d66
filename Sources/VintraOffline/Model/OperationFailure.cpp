#include "Model/OperationFailure.h"

#include <QRegularExpression>

#include <cerrno>
#include <system_error>

#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/JSONValue.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/StrictJson.h"

namespace {

QString text(const char* key) {
    return L10n::t(QString::fromLatin1(key));
}

bool errnoCategory(const std::error_category& category) {
    return category == std::generic_category() || category == std::system_category();
}

QString systemErrorMessage(const std::system_error& error) {
    if (errnoCategory(error.code().category())) {
        switch (error.code().value()) {
            case ENOSPC:
            case EDQUOT:
                return text("ui.a3a00a4c70b4ffbb");
            case ENOENT:
                return text("ui.1da8d041558cfddf");
            case EACCES:
            case EPERM:
            case EROFS:
                return text("ui.a013d8dd7ef7ae40");
            default:
                break;
        }
    }
    return text("ui.fbea4521bd5eb619");
}

struct DomainAndCode {
    QString domain;
    std::int64_t code = 0;
};

DomainAndCode describe(const std::exception_ptr& failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const CommerceError& error) {
        return {QStringLiteral("CommerceError"), static_cast<std::int64_t>(error.which())};
    } catch (const std::system_error& error) {
        return {QString::fromLatin1(error.code().category().name()), error.code().value()};
    } catch (const JsonDecodeError&) {
        return {QStringLiteral("JsonDecodeError"), 0};
    } catch (const TransportFailure&) {
        return {QStringLiteral("TransportFailure"), 0};
    } catch (...) {
    }
    return {QStringLiteral("other"), 0};
}

}  // namespace

QString OperationFailure::message(const std::exception_ptr& failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const CommerceError& error) {
        return error.errorDescription();
    } catch (const std::system_error& error) {
        return systemErrorMessage(error);
    } catch (const TransportFailure&) {
        return text("ui.e7b068fd0444df93");
    } catch (...) {
    }
    return text("ui.dcd31a1d6390879c");
}

QString OperationFailure::domain(const std::exception_ptr& failure) {
    static const QRegularExpression rule(QStringLiteral("\\A[A-Za-z0-9._-]{1,120}\\z"));
    const QString name = describe(failure).domain;
    return rule.match(name).hasMatch() ? name : QStringLiteral("other");
}

std::int64_t OperationFailure::code(const std::exception_ptr& failure) {
    return describe(failure).code;
}

QByteArray OperationFailure::report(const QString& operation, const QString& stage, const std::exception_ptr& failure,
                                    const QDateTime& time) {
    const JSONObject document{{QStringLiteral("operation"), operation},
                              {QStringLiteral("stage"), stage},
                              {QStringLiteral("domain"), domain(failure)},
                              {QStringLiteral("code"), QString::number(code(failure))},
                              {QStringLiteral("time"), time.toUTC().toString(Qt::ISODate)}};
    return document.data();
}

bool OperationFailure::isAuthenticationRequired(const std::exception_ptr& failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const CommerceError& error) {
        return error.which() == CommerceError::Case::authenticationRequired;
    } catch (...) {
    }
    return false;
}
