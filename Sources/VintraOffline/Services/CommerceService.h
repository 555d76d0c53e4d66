#pragma once
// The client of the maker's web service: it owns the signed-in account session, keeps it in the secret
// vault under "account" across launches, renews its access token and sends the signed-in requests.
//
// Generations: `generation` stands for the current state of the session and is renewed by every sign-in
// start, sign-out, rejected login token and abandoned sign-in. An operation keeps the value it began
// with as its epoch and checks it after every wait; when it changed, the operation ends with
// CommerceError::staleSession without touching the session.
//
// An actor on the service thread it shares with its account access service and error catalogue: every
// call hops there, and operations interleave only at their waits. Cancellation errors are
// OperationCancelled.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "Services/AccountAccessService.h"
#include "Services/AccountInput.h"
#include "Services/CommerceHTTP.h"
#include "Services/DiagnosticReceipt.h"
#include "Services/DiagnosticLog.h"
#include "Services/DiagnosticRecorder.h"
#include "Services/SecretVault.h"
#include "Services/ServiceCancellation.h"
#include "Services/ServiceClock.h"
#include "Services/ServiceErrorCatalogue.h"
#include "Services/SharedTask.h"
#include "Services/TransportConfig.h"
#include "ZuvuruvUdar/AccountIdentity.h"
#include "ZuvuruvUdar/AccountSession.h"
#include "ZuvuruvUdar/JSONValue.h"
#include "ZuvuruvUdar/ServiceConfiguration.h"

// Signed download links of one model's files, valid until `expiresAt` (Unix seconds).
struct ModelDownloadLinks {
    std::map<QString, QString> urls;  // by file id
    std::int64_t expiresAt = 0;
};

class CommerceService {
  public:
    static constexpr const char* sessionKey = "account";
    static constexpr double storedSessionLifetimeSeconds = 2592000;
    static constexpr double storedSessionFutureSeconds = 60;
    static constexpr qsizetype maximumManifestBytes = 900000;
    static constexpr qsizetype maximumLinkIds = 256;
    static constexpr qsizetype maximumLinkBytes = 4096;

    struct Snapshot {
        std::optional<AccountIdentity> account;
        QUuid generation;
    };
    // Parts done, parts in all; called from any thread.
    using UploadProgress = std::function<void(int, int)>;

    // `modelsDirectory` is "<data directory>/models" (the error texts are cached in its "error-codes");
    // `context` lives on the service thread. Starts with no session.
    CommerceService(ServiceConfiguration configuration, std::shared_ptr<SecretVault> vault, TransportConfig transport,
                    std::shared_ptr<DiagnosticRecorder> diagnostics, const QString& modelsDirectory,
                    std::shared_ptr<const ServiceClock> clock, QObject* context);
    CommerceService(const CommerceService&) = delete;
    CommerceService& operator=(const CommerceService&) = delete;

    const ServiceConfiguration& configuration() const { return configuration_; }
    // Actors of their own on the same thread; callable from any thread.
    AccountAccessService& accountAccess() { return accountAccess_; }
    ServiceErrorCatalogue& errorMessages() { return errorMessages_; }

    QCoro::Task<Snapshot> snapshot();

    // Stores the session in the vault and makes it current; staleSession when the epoch is not current
    // before or after the write (a value written meanwhile by someone else stays).
    QCoro::Task<> saveSession(AccountSession session, QUuid epoch, Cancel cancel);
    // The stored session when it decodes, is well formed and was saved less than 30 days ago and less
    // than a minute ahead; renewed when it can be (a transient failure keeps it). Otherwise the item
    // stays and the current identity (none at start) is returned.
    QCoro::Task<std::optional<AccountIdentity>> restore(Cancel cancel);
    // Password sign-in; a new generation.
    QCoro::Task<AccountIdentity> login(AccountInput input, QString password, Cancel cancel);
    // Abandons a sign-in still waiting for the service (a new generation while nobody is signed in).
    QCoro::Task<> cancelBrowserLogin();
    QCoro::Task<> changePassword(QString oldPassword, QString newPassword, QString confirmation, QString code,
                                 Cancel cancel);
    // Signs out at once (new generation, the session and the item gone), then tells the service on a
    // best-effort basis. Fails only when the vault cannot delete the item.
    QCoro::Task<> logout();
    // Renews the access token through the token sign-in (one per generation, joined by every caller).
    QCoro::Task<> refreshAccess(QUuid epoch, std::optional<QString> rejectedToken, Cancel cancel);
    // The signed-in request with one renewal and retry on a 401. `license` adds "uid" and the path prefix;
    // `envelope` requires a reply object.
    QCoro::Task<JSONValue> authorized(QString path, std::optional<JSONObject> body, bool license, bool envelope,
                                      Cancel cancel);
    // The signed manifest text of a release model, unverified.
    QCoro::Task<QString> manifest(ServiceConfiguration::Release::Model model, QUuid epoch, Cancel cancel);
    // Download links for files of a verified manifest, asked for in requests of at most 256 ids. Every
    // asked id must come back with a text of 1 to 4096 UTF-8 bytes and the expiry must be an integer
    // later than now, else invalidResponse; extra ids are dropped. The links are signed: never logged.
    QCoro::Task<ModelDownloadLinks> downloadURLs(ServiceConfiguration::Release::Model model, QString manifestDigest,
                                                 QStringList fileIds, QUuid epoch, Cancel cancel);
    // Uploads the diagnostics log's parts for the signed-in account, one request per part with one token
    // renewal each; progress (0, total) once the parts are known, then (n, total) after each confirmed
    // part. Refused with the text of "ui.5c327903ce918985" while an upload runs or without a log.
    QCoro::Task<DiagnosticReceipt> uploadDiagnostics(UploadProgress progress, Cancel cancel);
    // The system as the upload reports it: the product name and the kernel version.
    static QString systemVersion();
    // Test seam: where the upload reads the system name.
    void setSystemVersionSource(std::function<QString()> source) { systemVersion_ = std::move(source); }

    // {"id": wall ms as decimal text, "position": "", "userAgent", "uiLang"}.
    JSONObject loginFields() const;

  private:
    QCoro::Task<> saveSessionHere(AccountSession session, QUuid epoch, Cancel cancel);
    QCoro::Task<std::optional<AccountIdentity>> restoreHere(Cancel cancel);
    QCoro::Task<AccountIdentity> loginHere(AccountInput input, QString password, Cancel cancel);
    QCoro::Task<> changePasswordHere(QString oldPassword, QString newPassword, QString confirmation, QString code,
                                     Cancel cancel);
    QCoro::Task<> logoutHere();
    QCoro::Task<> refreshAccessHere(QUuid epoch, std::optional<QString> rejectedToken, Cancel cancel);
    QCoro::Task<JSONValue> authorizedHere(QString path, std::optional<JSONObject> body, bool license, bool envelope,
                                          Cancel cancel);
    QCoro::Task<QString> manifestHere(ServiceConfiguration::Release::Model model, QUuid epoch, Cancel cancel);
    QCoro::Task<ModelDownloadLinks> downloadURLsHere(ServiceConfiguration::Release::Model model, QString manifestDigest,
                                                     QStringList fileIds, QUuid epoch, Cancel cancel);
    QCoro::Task<DiagnosticReceipt> uploadDiagnosticsHere(UploadProgress progress, Cancel cancel);
    // The token sign-in, on copies of what it needs, as the shared task of one generation.
    static QCoro::Task<AccountSession> tokenSignIn(CommerceHTTP http, JSONObject body, AccountSession copy,
                                                   std::shared_ptr<const ServiceClock> clock, Cancel cancel);
    // Throws staleSession when the epoch is no longer current or nobody is signed in, then
    // OperationCancelled when the caller gave up.
    void stillCurrent(const QUuid& epoch, const Cancel& cancel) const;

    ServiceConfiguration configuration_;
    std::shared_ptr<SecretVault> vault_;
    CommerceHTTP http_;
    std::shared_ptr<const ServiceClock> clock_;
    QObject* context_;
    AccountAccessService accountAccess_;
    ServiceErrorCatalogue errorMessages_;
    std::optional<AccountSession> session_;
    QUuid generation_;
    std::shared_ptr<SharedTask<AccountSession>> refreshTask_;
    std::optional<QUuid> refreshEpoch_;
    bool changingPassword_ = false;
    // The encrypted log when the recorder handed in is one; absent, nothing can be uploaded.
    std::shared_ptr<DiagnosticLog> log_;
    bool uploadingDiagnostics_ = false;
    std::function<QString()> systemVersion_ = &CommerceService::systemVersion;
};
