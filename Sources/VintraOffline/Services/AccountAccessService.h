#pragma once
// The verification steps of registration, password reset and password change against the web service:
// the user check with the slide challenge (begin), the answer with the request for a mailed code (send),
// the completion of a registration or reset (submit) and the check of a code alone (verifyCode).
//
// An actor: its state lives on the service thread; each call hops there, and steps interleave only while
// a request is awaited. `busy` keeps a second step from starting meanwhile; `generation` lets a step see
// that it was superseded, and it then ends as cancelled.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>

#include "Services/AccountInput.h"
#include "Services/CommerceHTTP.h"
#include "Services/ServiceCancellation.h"
#include "Services/ServiceClock.h"
#include "Services/SlideChallenge.h"

class AccountAccessService {
  public:
    static constexpr std::int64_t challengeLifetimeMs = 300000;
    static constexpr std::int64_t codeCoolDownMs = 60000;

    // `context` lives on the actor's thread.
    AccountAccessService(CommerceHTTP http, std::shared_ptr<const ServiceClock> clock, QObject* context);

    QCoro::Task<SlideChallenge> begin(AccountInput input, AccountPurpose purpose, Cancel cancel);
    QCoro::Task<> send(AccountInput input, AccountPurpose purpose, double offset, Cancel cancel);
    // `purpose` must be register_ or reset.
    QCoro::Task<> submit(AccountInput input, AccountPurpose purpose, QString password, QString code, Cancel cancel);
    QCoro::Task<> verifyCode(AccountInput input, QString code, Cancel cancel);
    // A fresh generation (replies of steps under way are dropped) and no open challenge; the cool-down stays.
    QCoro::Task<> reset();
    // 0 without a cool-down; else the remaining time rounded up to whole seconds, never below 0.
    QCoro::Task<int> secondsUntilNextCode();

  private:
    struct OpenChallenge {
        QString sessionId;
        JSONObject identity;
        AccountPurpose purpose;
        std::int64_t expires = 0;
    };

    QCoro::Task<SlideChallenge> beginHere(AccountInput input, AccountPurpose purpose, Cancel cancel);
    QCoro::Task<> sendHere(AccountInput input, AccountPurpose purpose, double offset, Cancel cancel);
    QCoro::Task<> submitHere(AccountInput input, AccountPurpose purpose, QString password, QString code,
                             Cancel cancel);
    QCoro::Task<> verifyCodeHere(AccountInput input, QString code, Cancel cancel);
    QCoro::Task<JSONValue> payload(QString name, JSONObject body, Cancel cancel);
    // Throws OperationCancelled when a newer step took over or the caller gave up.
    void stillCurrent(const QUuid& remembered, const Cancel& cancel) const;
    bool coolingDown() const;

    CommerceHTTP http_;
    std::shared_ptr<const ServiceClock> clock_;
    QObject* context_;
    bool busy_ = false;
    QUuid generation_;
    std::optional<OpenChallenge> challenge_;
    std::optional<std::int64_t> nextCodeAt_;
};
