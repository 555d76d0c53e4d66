// Password sign-in, restoring the stored session, abandoning a sign-in, the password change and sign-out.
#include "Services/CommerceService.h"

#include "Services/ActorCall.h"
#include "Services/ConsoleLine.h"
#include "Services/DebugHTTPLog.h"
#include "Services/ScopeExit.h"
#include "ZuvuruvUdar/CanonicalUuid.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

CommerceError keyed(const char* key) {
    return CommerceError::message(L10n::t(QString::fromLatin1(key)));
}

CommerceHTTP::Request postJson(const QString& path, const JSONObject& body, std::optional<QString> token = {}) {
    CommerceHTTP::Request request;
    request.path = path;
    request.data = body.data();
    request.contentType = QStringLiteral("application/json");
    request.token = std::move(token);
    return request;
}

JSONObject merged(JSONObject base, const JSONObject& added) {
    for (const auto& [key, value] : added) base.insert(key, value);
    return base;
}

}  // namespace

QCoro::Task<AccountIdentity> CommerceService::login(AccountInput input, QString password, Cancel cancel) {
    return onActor(context_, [this, input, password, cancel] { return loginHere(input, password, cancel); });
}

QCoro::Task<AccountIdentity> CommerceService::loginHere(AccountInput input, QString password, Cancel cancel) {
    const JSONObject credentials = input.passwordFields(password, false);
    const QString name = input.identity().name;
    if (session_) throw keyed("ui.c332958f21d2b27d");
    generation_ = freshUuid();
    const QUuid epoch = generation_;
    auto resetting = accountAccess_.reset();
    co_await resetting;
    auto sending = http_.send(postJson(QStringLiteral("/VuriroDove/login"), merged(loginFields(), credentials)), cancel);
    const JSONValue reply = co_await sending;
    const std::optional<JSONObject> object = reply.object();
    if (!object) throw CommerceError::invalidResponse();
    AccountSession session = AccountSession::parse(*object, name);
    session.savedAt = Instant::fromUnixSeconds(static_cast<double>(clock_->now().wallMs) / 1000.0);
    if (cancel) cancel->check();
    const AccountIdentity identity = session.identity;
    auto saving = saveSessionHere(std::move(session), epoch, cancel);
    co_await saving;
    writeConsoleLine(QStringLiteral("[Login] success response body=") +
                     DebugHTTPLog::payload(object->data(), QStringLiteral("application/json")));
    co_return identity;
}

QCoro::Task<std::optional<AccountIdentity>> CommerceService::restore(Cancel cancel) {
    return onActor(context_, [this, cancel] { return restoreHere(cancel); });
}

QCoro::Task<std::optional<AccountIdentity>> CommerceService::restoreHere(Cancel cancel) {
    const QUuid epoch = generation_;
    const auto current = [this]() -> std::optional<AccountIdentity> {
        if (!session_) return std::nullopt;
        return session_->identity;
    };
    auto reading = vault_->read(QString::fromLatin1(sessionKey), cancel);
    const std::optional<QByteArray> stored = co_await reading;
    if (!stored) co_return current();
    // The item is outside input: it gets the sign-in reply's checks again. One that fails, like one
    // that is too old or too far ahead, is ignored and stays.
    std::optional<AccountSession> session = AccountSession::decodeStored(*stored);
    if (!session) co_return current();
    const double now = static_cast<double>(clock_->now().wallMs) / 1000.0;
    const double age = now - session->savedAt.unixSeconds();
    if (!(age < storedSessionLifetimeSeconds && -age < storedSessionFutureSeconds)) co_return current();
    if (generation_ != epoch) throw CommerceError::staleSession();
    session_ = std::move(session);
    stillCurrent(epoch, cancel);
    try {
        auto renewing = refreshAccessHere(epoch, std::nullopt, cancel);
        co_await renewing;
    } catch (const CommerceError& error) {
        if (!error.transient()) throw;
    }
    co_return current();
}

QCoro::Task<> CommerceService::cancelBrowserLogin() {
    return onActor(context_, [this]() -> QCoro::Task<> {
        if (!session_) generation_ = freshUuid();
        co_return;
    });
}

QCoro::Task<> CommerceService::changePassword(QString oldPassword, QString newPassword, QString confirmation,
                                              QString code, Cancel cancel) {
    return onActor(context_, [this, oldPassword, newPassword, confirmation, code, cancel] {
        return changePasswordHere(oldPassword, newPassword, confirmation, code, cancel);
    });
}

QCoro::Task<> CommerceService::changePasswordHere(QString oldPassword, QString newPassword, QString confirmation,
                                                  QString code, Cancel cancel) {
    if (changingPassword_) throw keyed("ui.d8f9857f6f734dbf");
    const QUuid epoch = generation_;
    if (!session_) throw CommerceError::authenticationRequired();
    const QString userName = session_->identity.userName;
    const AccountInput input{userName};
    JSONObject fields = input.passwordChangeFields(oldPassword, newPassword, confirmation);
    changingPassword_ = true;
    const ScopeExit finish([this] { changingPassword_ = false; });
    auto checking = accountAccess_.verifyCode(input, code, cancel);
    co_await checking;
    stillCurrent(epoch, cancel);
    fields.insert(QStringLiteral("id"), canonicalUuidText(freshUuid()));
    fields.insert(QStringLiteral("userName"), userName);
    auto changing = authorizedHere(QStringLiteral("/VuriroDove/password"), fields, false, true, cancel);
    co_await changing;
    stillCurrent(epoch, cancel);
}

QCoro::Task<> CommerceService::logout() {
    return onActor(context_, [this] { return logoutHere(); });
}

QCoro::Task<> CommerceService::logoutHere() {
    const std::optional<AccountSession> old = std::exchange(session_, std::nullopt);
    generation_ = freshUuid();
    if (refreshTask_) refreshTask_->cancel();
    refreshTask_.reset();
    refreshEpoch_.reset();
    // Not cancellable: a sign-out that left the item behind would sign the user in again at the next start.
    auto removing = vault_->remove(QString::fromLatin1(sessionKey), nullptr);
    co_await removing;
    if (!old) co_return;
    const JSONObject body{{QStringLiteral("id"), canonicalUuidText(freshUuid())},
                          {QStringLiteral("userName"), old->identity.uid}};
    try {
        auto sending = http_.send(postJson(QStringLiteral("/VuriroDove/logout"), body, old->accessToken), nullptr);
        co_await sending;
    } catch (...) {
        // The service is told on a best-effort basis; the local sign-out is already complete.
    }
}
