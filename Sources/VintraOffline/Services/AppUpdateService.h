#pragma once
// Asks the web service for the latest published release of this product. It keeps the last accepted
// release, joins checks that overlap into one request, and hands out a download address only for a
// recent release newer than the running version.
//
// An actor on the context's thread: every call hops there, and its state changes only there. The request
// runs as a task of its own on copies of the client, the configuration and the version, so the actor
// stays free while it waits. A caller that gives up does not stop the request: it still waits for it,
// drops the result and ends with OperationCancelled, while callers that joined it get the result. Only
// cancel() stops the request itself. "[Update] " lines go to the console.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>

#include "Services/CommerceHTTP.h"
#include "Services/ServiceCancellation.h"
#include "Services/ServiceClock.h"
#include "Services/SharedTask.h"
#include "Services/TransportConfig.h"
#include "ZuvuruvUdar/ServiceConfiguration.h"
#include "ZuvuruvUdar/UpdateConfiguration.h"
#include "ZuvuruvUdar/UpdateDisplay.h"
#include "ZuvuruvUdar/UpdateRelease.h"

class AppUpdateService {
  public:
    static constexpr const char* latestVersionPath = "/VuriroDove/getLatestVersion";
    static constexpr const char* configurationFileName = "UpdateConfiguration.json";
    static constexpr qint64 maximumConfigurationBytes = 8192;
    static constexpr double requestTimeoutSeconds = 5;
    // A release at most this old is reused by downloadURL() instead of asking again.
    static constexpr std::int64_t reuseMs = 900000;

    // Throws CommerceError::invalidConfiguration when `updates` fails validation or `current` is no
    // version. `context` lives on the thread the actor runs on.
    AppUpdateService(ServiceConfiguration service, UpdateConfiguration updates, QString current,
                     TransportConfig transport, std::shared_ptr<const ServiceClock> clock, QObject* context);
    AppUpdateService(const AppUpdateService&) = delete;
    AppUpdateService& operator=(const AppUpdateService&) = delete;

    // The validated configuration from the first of `directories` where something stands at the file's
    // path (by default the bundle's resources, then the source tree's in a developer build); later
    // directories are not tried even when that file fails. No file, more than 8192 bytes or a broken
    // rule: CommerceError::invalidConfiguration; a read failure: std::system_error; a malformed document:
    // JsonDecodeError.
    static UpdateConfiguration configuration(const QStringList& directories);
    static UpdateConfiguration configuration();

    // The display of the latest release, or the failure of the request (joined when one is running).
    QCoro::Task<UpdateDisplay> check(Cancel cancel);
    // The download address of an available update, checking first when no check succeeded in the last
    // 900 s; otherwise CommerceError::message of "ui.7b03416a1d7a97e4".
    QCoro::Task<QUrl> downloadURL(Cancel cancel);
    // Stops the request in progress and forgets it.
    QCoro::Task<> cancel();
    // The release of the last successful check; none after a failed or abandoned one.
    QCoro::Task<std::optional<UpdateRelease>> latest();

  private:
    QCoro::Task<UpdateDisplay> checkHere(Cancel cancel);
    QCoro::Task<QUrl> downloadURLHere(Cancel cancel);
    static QCoro::Task<UpdateRelease> request(CommerceHTTP http, UpdateConfiguration configuration,
                                              QString current, Cancel cancel);

    CommerceHTTP http_;
    UpdateConfiguration configuration_;
    QString current_;
    std::shared_ptr<const ServiceClock> clock_;
    QObject* context_;
    std::optional<UpdateRelease> latest_;
    std::shared_ptr<SharedTask<UpdateRelease>> pending_;
    std::optional<std::int64_t> checkedAtMs_;
};
