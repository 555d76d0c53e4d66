// The token sign-in that renews the access token, and the signed-in request with its one retry.
#include "Services/CommerceService.h"

#include "Services/ActorCall.h"
#include "Services/ConsoleLine.h"
#include "Services/DebugHTTPLog.h"
#include "Services/ScopeExit.h"
#include "ZuvuruvUdar/CanonicalUuid.h"
#include "ZuvuruvUdar/CommerceError.h"

namespace {

CommerceHTTP::Request jsonRequest(const QString& path, const std::optional<JSONObject>& body,
                                  std::optional<QString> token, bool license) {
    CommerceHTTP::Request request;
    request.path = path;
    if (body) {
        request.data = body->data();
        request.contentType = QStringLiteral("application/json");
    }
    request.token = std::move(token);
    request.license = license;
    return request;
}

// The service refused the login token: an HTTP 401 or 403, or a refusal the token sign-in turned into
// authenticationRequired.
bool rejection(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CommerceError& error) {
        return (error.which() == CommerceError::Case::service && error.serviceCode() == 401) ||
               error.which() == CommerceError::Case::authenticationRequired ||
               error.which() == CommerceError::Case::denied;
    } catch (...) {
        return false;
    }
}

std::optional<CommerceError> commerceFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CommerceError& error) {
        return error;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

QCoro::Task<AccountSession> CommerceService::tokenSignIn(CommerceHTTP http, JSONObject body, AccountSession copy,
                                                         std::shared_ptr<const ServiceClock> clock, Cancel cancel) {
    auto sending = http.send(jsonRequest(QStringLiteral("/VuriroDove/login"), body, std::nullopt, false), cancel);
    const JSONValue reply = co_await sending;
    const std::optional<JSONObject> object = reply.object();
    if (!object) throw CommerceError::invalidResponse();
    const std::optional<std::int64_t> code = CommerceHTTP::businessCode(*object);
    if (!code) throw CommerceError::authenticationRequired();
    if (*code == 429 || (*code >= 500 && *code <= 599)) throw CommerceHTTP::failure(*code, *object);
    if (*code != 0) throw CommerceError::authenticationRequired();
    AccountSession fresh = AccountSession::parse(*object, copy.identity.userName);
    if (fresh.identity.uid != copy.identity.uid) throw CommerceError::authenticationRequired();
    fresh.savedAt = Instant::fromUnixSeconds(static_cast<double>(clock->now().wallMs) / 1000.0);
    writeConsoleLine(QStringLiteral("[Login] token login success response body=") +
                     DebugHTTPLog::payload(object->data(), QStringLiteral("application/json")));
    if (!fresh.loginToken) fresh.loginToken = copy.loginToken;
    co_return fresh;
}

QCoro::Task<> CommerceService::refreshAccess(QUuid epoch, std::optional<QString> rejectedToken, Cancel cancel) {
    return onActor(context_, [this, epoch, rejectedToken, cancel] {
        return refreshAccessHere(epoch, rejectedToken, cancel);
    });
}

QCoro::Task<> CommerceService::refreshAccessHere(QUuid epoch, std::optional<QString> rejectedToken, Cancel cancel) {
    if (generation_ != epoch || !session_) throw CommerceError::staleSession();
    if (cancel) cancel->check();
    if (rejectedToken && *rejectedToken != session_->accessToken) co_return;
    if (!session_->loginToken || session_->loginToken->isEmpty()) {
        if (rejectedToken) throw CommerceError::authenticationRequired();
        co_return;
    }
    std::shared_ptr<SharedTask<AccountSession>> task;
    if (refreshTask_ && refreshEpoch_ == epoch) {
        task = refreshTask_;
    } else {
        JSONObject body = loginFields();
        body.insert(QStringLiteral("loginType"), "Phone");
        body.insert(QStringLiteral("userName"), session_->identity.userName);
        body.insert(QStringLiteral("loginToken"), *session_->loginToken);
        task = SharedTask<AccountSession>::start(
            context_, [http = http_, body, copy = *session_, clock = clock_](Cancel own) {
                return tokenSignIn(http, body, copy, clock, own);
            });
        refreshTask_ = task;
        refreshEpoch_ = epoch;
    }
    const ScopeExit finish([this, epoch] {
        if (refreshEpoch_ == epoch) {
            refreshTask_.reset();
            refreshEpoch_.reset();
        }
    });
    std::exception_ptr failure;
    try {
        auto waiting = task->wait(cancel);
        AccountSession fresh = co_await waiting;
        stillCurrent(epoch, cancel);
        auto saving = saveSessionHere(std::move(fresh), epoch, cancel);
        co_await saving;
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    stillCurrent(epoch, cancel);
    if (!rejection(failure)) std::rethrow_exception(failure);
    session_.reset();
    generation_ = freshUuid();
    auto removing = vault_->remove(QString::fromLatin1(sessionKey), nullptr);
    co_await removing;
    throw CommerceError::authenticationRequired();
}

QCoro::Task<JSONValue> CommerceService::authorized(QString path, std::optional<JSONObject> body, bool license,
                                                   bool envelope, Cancel cancel) {
    return onActor(context_, [this, path, body, license, envelope, cancel] {
        return authorizedHere(path, body, license, envelope, cancel);
    });
}

QCoro::Task<JSONValue> CommerceService::authorizedHere(QString path, std::optional<JSONObject> body, bool license,
                                                       bool envelope, Cancel cancel) {
    const QUuid epoch = generation_;
    if (!session_) throw CommerceError::authenticationRequired();
    if (license) {
        JSONObject withUid = body.value_or(JSONObject());
        withUid.insert(QStringLiteral("uid"), session_->identity.uid);
        body = std::move(withUid);
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        stillCurrent(epoch, cancel);
        const QString token = session_->accessToken;
        std::exception_ptr failure;
        try {
            auto sending = http_.send(jsonRequest(path, body, token, license), cancel);
            const JSONValue reply = co_await sending;
            stillCurrent(epoch, cancel);
            if (const std::optional<JSONObject> object = reply.object()) co_return CommerceHTTP::payload(*object);
            if (envelope) throw CommerceError::invalidResponse();
            co_return reply;
        } catch (...) {
            failure = std::current_exception();
        }
        const std::optional<CommerceError> error = commerceFailure(failure);
        const bool unauthorised =
            error && error->which() == CommerceError::Case::service && error->serviceCode() == 401;
        if (unauthorised && attempt == 0) {
            auto renewing = refreshAccessHere(epoch, token, cancel);
            co_await renewing;
            stillCurrent(epoch, cancel);
            if (session_->accessToken == token) throw CommerceError::authenticationRequired();
            continue;
        }
        if (error && error->which() == CommerceError::Case::denied && license) {
            stillCurrent(epoch, cancel);
            throw CommerceError::denied();
        }
        std::rethrow_exception(failure);
    }
    throw CommerceError::authenticationRequired();  // not reached: the second attempt returns or throws
}
