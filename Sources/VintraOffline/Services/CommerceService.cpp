// The service client's state, the stored session and what every request of it shares.
#include "Services/CommerceService.h"

#include "Services/ActorCall.h"
#include "ZuvuruvUdar/CanonicalUuid.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/L10n.h"

CommerceService::CommerceService(ServiceConfiguration configuration, std::shared_ptr<SecretVault> vault,
                                 TransportConfig transport, std::shared_ptr<DiagnosticRecorder> diagnostics,
                                 const QString& modelsDirectory, std::shared_ptr<const ServiceClock> clock,
                                 QObject* context)
    : configuration_(configuration), vault_(std::move(vault)),
      http_(std::move(configuration), std::move(transport), diagnostics), clock_(std::move(clock)),
      context_(context), accountAccess_(http_, clock_, context),
      errorMessages_(http_, modelsDirectory + QStringLiteral("/error-codes"), clock_, context),
      generation_(freshUuid()), log_(std::dynamic_pointer_cast<DiagnosticLog>(diagnostics)) {}

JSONObject CommerceService::loginFields() const {
    return JSONObject{{QStringLiteral("id"), QString::number(clock_->now().wallMs)},
                      {QStringLiteral("position"), ""},
                      {QStringLiteral("userAgent"), "web VintraOffline Desktop"},
                      {QStringLiteral("uiLang"), L10n::serviceLanguage()}};
}

void CommerceService::stillCurrent(const QUuid& epoch, const Cancel& cancel) const {
    if (generation_ != epoch || !session_) throw CommerceError::staleSession();
    if (cancel) cancel->check();
}

QCoro::Task<CommerceService::Snapshot> CommerceService::snapshot() {
    return onActor(context_, [this]() -> QCoro::Task<Snapshot> {
        Snapshot snapshot;
        if (session_) snapshot.account = session_->identity;
        snapshot.generation = generation_;
        co_return snapshot;
    });
}

QCoro::Task<> CommerceService::saveSession(AccountSession session, QUuid epoch, Cancel cancel) {
    return onActor(context_, [this, session, epoch, cancel] { return saveSessionHere(session, epoch, cancel); });
}

QCoro::Task<> CommerceService::saveSessionHere(AccountSession session, QUuid epoch, Cancel cancel) {
    if (generation_ != epoch) throw CommerceError::staleSession();
    const QByteArray bytes = session.encoded();
    auto writing = vault_->write(bytes, QString::fromLatin1(sessionKey), cancel);
    co_await writing;
    if (generation_ == epoch) {
        session_ = std::move(session);
        co_return;
    }
    // Overtaken while the vault wrote: take back only what this call wrote, so a newer value stays.
    auto takingBack = vault_->removeIfMatching(QString::fromLatin1(sessionKey), bytes, nullptr);
    co_await takingBack;
    throw CommerceError::staleSession();
}

