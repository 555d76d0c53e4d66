#include "ZuvuruvUdar/CommerceError.h"

#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"
#include "ZuvuruvUdar/UnicodeText.h"

CommerceError CommerceError::service(std::int64_t code, const QString& message) {
    return CommerceError(Case::service, code, message);
}

CommerceError CommerceError::message(const QString& text) {
    return CommerceError(Case::message, 0, text);
}

QString CommerceError::messageText() const {
    switch (case_) {
        case Case::service:
        case Case::message:
            return text_;
        case Case::invalidResponse:
            return L10n::t(QStringLiteral("ui.1ee585b330a5ae9e"));
        case Case::invalidConfiguration:
            return L10n::t(QStringLiteral("ui.12524266d50c9167"));
        case Case::authenticationRequired:
            return L10n::t(QStringLiteral("ui.bd0bb959fbb4f47c"));
        case Case::denied:
            return L10n::t(QStringLiteral("ui.f3a55c4f05511954"));
        case Case::staleSession:
            return L10n::t(QStringLiteral("ui.ff673bca2c085a26"));
        case Case::cancelled:
            return L10n::t(QStringLiteral("ui.83f4727f2b4672a6"));
        case Case::network:
            return L10n::t(QStringLiteral("ui.09ffc99e603d3bd5"));
        case Case::offline:
            return L10n::t(QStringLiteral("network.offline"));
        case Case::timedOut:
            return L10n::t(QStringLiteral("network.timeout"));
        case Case::connectionLost:
            return L10n::t(QStringLiteral("network.interrupted"));
        case Case::serverUnreachable:
            return L10n::t(QStringLiteral("network.unreachable"));
        case Case::insufficientPhysicalMemory:
            return L10n::t(QStringLiteral("models.insufficientPhysicalMemory"));
    }
    return {};
}

QString CommerceError::errorDescription() const {
    return L10n::display(ModelDisplayPrivacy::userFacing(messageText()));
}

bool CommerceError::transient() const {
    if (case_ == Case::service) return code_ == 429 || (code_ >= 500 && code_ <= 599);
    return isNetworkFailure();
}

bool CommerceError::isNetworkFailure() const {
    switch (case_) {
        case Case::network:
        case Case::offline:
        case Case::timedOut:
        case Case::connectionLost:
        case Case::serverUnreachable:
            return true;
        default:
            return false;
    }
}

const char* CommerceError::what() const noexcept {
    switch (case_) {
        case Case::service:
            return "CommerceError.service";
        case Case::message:
            return "CommerceError.message";
        case Case::invalidResponse:
            return "CommerceError.invalidResponse";
        case Case::invalidConfiguration:
            return "CommerceError.invalidConfiguration";
        case Case::authenticationRequired:
            return "CommerceError.authenticationRequired";
        case Case::denied:
            return "CommerceError.denied";
        case Case::staleSession:
            return "CommerceError.staleSession";
        case Case::cancelled:
            return "CommerceError.cancelled";
        case Case::network:
            return "CommerceError.network";
        case Case::offline:
            return "CommerceError.offline";
        case Case::timedOut:
            return "CommerceError.timedOut";
        case Case::connectionLost:
            return "CommerceError.connectionLost";
        case Case::serverUnreachable:
            return "CommerceError.serverUnreachable";
        case Case::insufficientPhysicalMemory:
            return "CommerceError.insufficientPhysicalMemory";
    }
    return "CommerceError";
}

bool operator==(const CommerceError& a, const CommerceError& b) {
    return a.case_ == b.case_ && a.code_ == b.code_ && canonicallyEqual(a.text_, b.text_);
}
