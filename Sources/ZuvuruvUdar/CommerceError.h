#pragma once
// The one error of the service layer and of every component that shares its records: the web-service
// client and account session, model download and installation, the diagnostics upload, the update check,
// the local engine clients, the JSON value's keyed accessors and the service configuration check.
//
// Most cases carry no text: each shows a fixed interface text in the current interface language. The
// description always passes the user-facing redaction first.
#include <QString>

#include <cstdint>
#include <utility>

#include "ZuvuruvUdar/LocalizedError.h"

class CommerceError : public LocalizedError {
  public:
    enum class Case {
        service,  // code and message
        message,  // text
        invalidResponse,
        invalidConfiguration,
        authenticationRequired,
        denied,
        staleSession,
        cancelled,
        network,
        offline,
        timedOut,
        connectionLost,
        serverUnreachable,
        insufficientPhysicalMemory,
    };

    // A failure answered by the web service: an HTTP status mapped to a fixed text, or a business code
    // other than 0 with its message. The message is already display text.
    static CommerceError service(std::int64_t code, const QString& message);
    // A failure whose display text is already composed.
    static CommerceError message(const QString& text);
    static CommerceError invalidResponse() { return CommerceError(Case::invalidResponse); }
    static CommerceError invalidConfiguration() { return CommerceError(Case::invalidConfiguration); }
    static CommerceError authenticationRequired() { return CommerceError(Case::authenticationRequired); }
    static CommerceError denied() { return CommerceError(Case::denied); }
    static CommerceError staleSession() { return CommerceError(Case::staleSession); }
    static CommerceError cancelled() { return CommerceError(Case::cancelled); }
    static CommerceError network() { return CommerceError(Case::network); }
    static CommerceError offline() { return CommerceError(Case::offline); }
    static CommerceError timedOut() { return CommerceError(Case::timedOut); }
    static CommerceError connectionLost() { return CommerceError(Case::connectionLost); }
    static CommerceError serverUnreachable() { return CommerceError(Case::serverUnreachable); }
    static CommerceError insufficientPhysicalMemory() {
        return CommerceError(Case::insufficientPhysicalMemory);
    }

    Case which() const { return case_; }
    // The service code (0 for other cases) and the carried text of `service` and `message` ("" otherwise).
    std::int64_t serviceCode() const { return code_; }
    const QString& carriedText() const { return text_; }

    // The unredacted display text: the carried text, or the case's interface text.
    QString messageText() const;
    // L10n::display(ModelDisplayPrivacy::userFacing(messageText())).
    QString errorDescription() const override;
    // A repeat of the same request may succeed: HTTP 429 and 5xx service errors and transport failures.
    bool transient() const;
    // The five transport cases.
    bool isNetworkFailure() const;

    // Fixed name of the case, e.g. "CommerceError.invalidResponse"; never a carried text.
    const char* what() const noexcept override;

    // Same case and equal data; texts compare by canonical equivalence.
    friend bool operator==(const CommerceError& a, const CommerceError& b);

  private:
    explicit CommerceError(Case which, std::int64_t code = 0, QString text = {})
        : case_(which), code_(code), text_(std::move(text)) {}

    Case case_;
    std::int64_t code_;
    QString text_;
};
