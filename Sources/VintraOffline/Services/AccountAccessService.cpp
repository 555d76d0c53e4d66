#include "Services/AccountAccessService.h"

#include <QRegularExpression>

#include <cmath>

#include "Services/ActorCall.h"
#include "Services/ChallengePicture.h"
#include "ZuvuruvUdar/CanonicalUuid.h"
#include "ZuvuruvUdar/CommerceCrypto.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/RegexText.h"
#include "ZuvuruvUdar/UnicodeText.h"

namespace {

CommerceError keyed(const char* key) {
    return CommerceError::message(L10n::t(QString::fromLatin1(key)));
}

// Clears `busy` on every way out of a step once its first request is under way.
class BusyStep {
  public:
    explicit BusyStep(bool& busy) : busy_(busy) { busy_ = true; }
    ~BusyStep() { busy_ = false; }
    BusyStep(const BusyStep&) = delete;
    BusyStep& operator=(const BusyStep&) = delete;

  private:
    bool& busy_;
};

// A reply member read as text: a string, or an integer's decimal text.
std::optional<QString> memberText(const JSONObject& object, const char* key) {
    const JSONValue* member = object.value(QString::fromLatin1(key));
    if (!member) return std::nullopt;
    if (member->kind() != JSONValue::Kind::string && member->kind() != JSONValue::Kind::integer) return std::nullopt;
    return member->text();
}

JSONObject merged(JSONObject base, const JSONObject& added) {
    for (const auto& [key, value] : added) base.insert(key, value);
    return base;
}

// The code check's verdict.
void requireValidCode(const JSONValue& result) {
    const std::optional<JSONObject> object = result.object();
    if (object && memberText(*object, "isValid") == QStringLiteral("Y")) return;
    if (object && memberText(*object, "failureReason") == QStringLiteral("expired")) throw keyed("ui.372e3726a45f34bf");
    throw keyed("ui.faaa10a21a992f7d");
}

}  // namespace

AccountAccessService::AccountAccessService(CommerceHTTP http, std::shared_ptr<const ServiceClock> clock,
                                           QObject* context)
    : http_(std::move(http)), clock_(std::move(clock)), context_(context), generation_(freshUuid()) {}

QCoro::Task<SlideChallenge> AccountAccessService::begin(AccountInput input, AccountPurpose purpose, Cancel cancel) {
    return onActor(context_, [this, input, purpose, cancel] { return beginHere(input, purpose, cancel); });
}

QCoro::Task<> AccountAccessService::send(AccountInput input, AccountPurpose purpose, double offset, Cancel cancel) {
    return onActor(context_, [this, input, purpose, offset, cancel] { return sendHere(input, purpose, offset, cancel); });
}

QCoro::Task<> AccountAccessService::submit(AccountInput input, AccountPurpose purpose, QString password,
                                           QString code, Cancel cancel) {
    return onActor(context_, [this, input, purpose, password, code, cancel] {
        return submitHere(input, purpose, password, code, cancel);
    });
}

QCoro::Task<> AccountAccessService::verifyCode(AccountInput input, QString code, Cancel cancel) {
    return onActor(context_, [this, input, code, cancel] { return verifyCodeHere(input, code, cancel); });
}

QCoro::Task<> AccountAccessService::reset() {
    return onActor(context_, [this]() -> QCoro::Task<> {
        generation_ = freshUuid();
        challenge_.reset();
        co_return;
    });
}

QCoro::Task<int> AccountAccessService::secondsUntilNextCode() {
    return onActor(context_, [this]() -> QCoro::Task<int> {
        if (!nextCodeAt_) co_return 0;
        const std::int64_t remaining = *nextCodeAt_ - clock_->now().monotonicMs;
        co_return remaining <= 0 ? 0 : static_cast<int>((remaining + 999) / 1000);
    });
}

bool AccountAccessService::coolingDown() const {
    return nextCodeAt_ && *nextCodeAt_ - clock_->now().monotonicMs > 0;
}

void AccountAccessService::stillCurrent(const QUuid& remembered, const Cancel& cancel) const {
    if (generation_ != remembered) throw OperationCancelled();
    if (cancel) cancel->check();
}

QCoro::Task<JSONValue> AccountAccessService::payload(QString name, JSONObject body, Cancel cancel) {
    body.insert(QStringLiteral("id"), QString::number(clock_->now().wallMs));
    CommerceHTTP::Request request;
    request.path = QStringLiteral("/VuriroDove/") + name;
    request.data = body.data();
    request.contentType = QStringLiteral("application/json");
    auto sending = http_.send(std::move(request), std::move(cancel));
    const JSONValue reply = co_await sending;
    const std::optional<JSONObject> object = reply.object();
    if (!object) throw CommerceError::invalidResponse();
    co_return CommerceHTTP::payload(*object);
}

QCoro::Task<SlideChallenge> AccountAccessService::beginHere(AccountInput input, AccountPurpose purpose,
                                                            Cancel cancel) {
    if (busy_) throw keyed("ui.e7fabd0714f86e27");
    if (coolingDown()) throw keyed("ui.f9032902096e32f9");
    const AccountInput::Identity identity = input.identity();
    BusyStep step(busy_);
    challenge_.reset();
    generation_ = freshUuid();
    const QUuid remembered = generation_;

    auto checking = payload(QStringLiteral("userExist"), identity.fields, cancel);
    const JSONValue exists = co_await checking;
    stillCurrent(remembered, cancel);
    const std::optional<JSONObject> existsObject = exists.object();
    const std::optional<QString> existed = existsObject ? memberText(*existsObject, "existed") : std::nullopt;
    if (existed != QStringLiteral("Y") && existed != QStringLiteral("N")) throw CommerceError::invalidResponse();
    if (purpose == AccountPurpose::register_ && *existed == QStringLiteral("Y")) throw keyed("ui.f05dabd45f5faa48");
    if (purpose != AccountPurpose::register_ && *existed == QStringLiteral("N")) throw keyed("ui.bc449224723ed5ff");

    auto fetching = payload(QStringLiteral("slideVerify"), JSONObject(), cancel);
    const JSONValue fetched = co_await fetching;
    stillCurrent(remembered, cancel);
    const std::optional<JSONObject> picture = fetched.object();
    if (!picture) throw CommerceError::invalidResponse();
    const QString sessionId = picture->string(QStringLiteral("sessionId"));
    if (graphemeCount(sessionId) > 1024) throw CommerceError::invalidResponse();
    const JSONValue* height = picture->value(QStringLiteral("yheight"));
    const std::optional<ExactDecimal> decimal = height ? height->decimal() : std::nullopt;
    const double y = decimal ? decimal->toDouble() : NAN;
    if (!std::isfinite(y) || y < 0 || y > 1000) throw CommerceError::invalidResponse();
    SlideChallenge challenge{freshUuid(), ChallengePicture::decode(picture->value(QStringLiteral("originalImage"))),
                             ChallengePicture::decode(picture->value(QStringLiteral("slidingImage"))), y};
    challenge_ = OpenChallenge{sessionId, identity.fields, purpose, clock_->now().monotonicMs + challengeLifetimeMs};
    co_return challenge;
}

QCoro::Task<> AccountAccessService::sendHere(AccountInput input, AccountPurpose purpose, double offset,
                                             Cancel cancel) {
    if (busy_) throw keyed("ui.e7fabd0714f86e27");
    if (coolingDown()) throw keyed("ui.f9032902096e32f9");
    const AccountInput::Identity identity = input.identity();
    const std::optional<OpenChallenge> open = std::exchange(challenge_, std::nullopt);
    if (!open || !(open->identity == identity.fields) || open->purpose != purpose ||
        clock_->now().monotonicMs >= open->expires || !std::isfinite(offset) || offset < 0 || offset > 240)
        throw keyed("ui.efba5f90d469b8da");
    BusyStep step(busy_);
    const QUuid remembered = generation_;
    JSONObject body = identity.fields;
    body.insert(QStringLiteral("sessionId"), open->sessionId);
    body.insert(QStringLiteral("code"), JSONValue::number(offset));
    body.insert(QStringLiteral("countryCode"), "");
    auto requesting = payload(QStringLiteral("getVerifyCode"), body, cancel);
    co_await requesting;
    nextCodeAt_ = clock_->now().monotonicMs + codeCoolDownMs;
    stillCurrent(remembered, cancel);
}

QCoro::Task<> AccountAccessService::submitHere(AccountInput input, AccountPurpose purpose, QString password,
                                               QString code, Cancel cancel) {
    if (purpose == AccountPurpose::changePassword) throw CommerceError::invalidResponse();
    if (busy_) throw keyed("ui.e7fabd0714f86e27");
    const AccountInput::Identity identity = input.identity();
    const JSONObject credentials = input.passwordFields(password, purpose == AccountPurpose::register_);
    const QString checkedCode = AccountInput::verificationCode(code);
    BusyStep step(busy_);
    const QUuid remembered = generation_;

    JSONObject check = identity.fields;
    check.insert(QStringLiteral("verifyCode"), checkedCode);
    auto checking = payload(QStringLiteral("checkVerifyCode"), check, cancel);
    const JSONValue verdict = co_await checking;
    stillCurrent(remembered, cancel);
    requireValidCode(verdict);

    if (purpose == AccountPurpose::reset) {
        const JSONObject body{{QStringLiteral("userName"), identity.name},
                              {QStringLiteral("type"), "email"},
                              {QStringLiteral("newPassword"), *credentials.value(QStringLiteral("password"))},
                              {QStringLiteral("verifyCode"), checkedCode}};
        auto resetting = payload(QStringLiteral("resetPassword"), body, cancel);
        co_await resetting;
    } else {
        const JSONObject body = merged(credentials, JSONObject{{QStringLiteral("loginType"), "Email_V1"},
                                                               {QStringLiteral("verifyCode"), checkedCode},
                                                               {QStringLiteral("position"), ""},
                                                               {QStringLiteral("userAgent"), "web VintraOffline Desktop"},
                                                               {QStringLiteral("uiLang"), L10n::serviceLanguage()}});
        auto registering = payload(QStringLiteral("login"), body, cancel);
        const JSONValue registered = co_await registering;
        static const QRegularExpression uidRule = wholeTextPattern(QStringLiteral("[1-9][0-9]{0,18}"));
        const std::optional<JSONObject> account = registered.object();
        const std::optional<QString> uid = account ? memberText(*account, "uid") : std::nullopt;
        if (!uid || !matchesWholeText(uidRule, *uid)) throw keyed("ui.e06225b6a330c45e");
    }
    stillCurrent(remembered, cancel);
    challenge_.reset();
}

QCoro::Task<> AccountAccessService::verifyCodeHere(AccountInput input, QString code, Cancel cancel) {
    if (busy_) throw keyed("ui.e7fabd0714f86e27");
    const AccountInput::Identity identity = input.identity();
    const QString checkedCode = AccountInput::verificationCode(code);
    BusyStep step(busy_);
    const QUuid remembered = generation_;
    JSONObject check = identity.fields;
    check.insert(QStringLiteral("verifyCode"), checkedCode);
    auto checking = payload(QStringLiteral("checkVerifyCode"), check, cancel);
    const JSONValue verdict = co_await checking;
    stillCurrent(remembered, cancel);
    requireValidCode(verdict);
}
