#include "Services/AppUpdateService.h"

#include <sys/stat.h>

#include <QFile>

#include <cerrno>
#include <system_error>

#include "Services/ActorCall.h"
#include "Services/ConsoleLine.h"
#include "Services/ServiceEnvironment.h"
#include "ZuvuruvUdar/AppVersion.h"
#include "ZuvuruvUdar/BoundedFileRead.h"
#include "ZuvuruvUdar/CanonicalUuid.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/JSONValue.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

bool somethingAt(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

QString allowlistState(const UpdateConfiguration& configuration) {
    return configuration.restrictsDownloadOrigins() ? QStringLiteral("enabled") : QStringLiteral("disabled");
}

}  // namespace

AppUpdateService::AppUpdateService(ServiceConfiguration service, UpdateConfiguration updates, QString current,
                                   TransportConfig transport, std::shared_ptr<const ServiceClock> clock,
                                   QObject* context)
    : http_(std::move(service), std::move(transport)),
      configuration_(std::move(updates)),
      current_(std::move(current)),
      clock_(std::move(clock)),
      context_(context) {
    configuration_.validate();
    if (!AppVersion::parse(current_)) throw CommerceError::invalidConfiguration();
    writeConsoleLine(QStringLiteral("[Update] download_origin_allowlist=") + allowlistState(configuration_) +
                     QStringLiteral(" https_required=true"));
}

UpdateConfiguration AppUpdateService::configuration() {
    // The same places as the service configuration: an installed build never reads the source tree.
    return configuration(ServiceEnvironment::searchDirectories());
}

UpdateConfiguration AppUpdateService::configuration(const QStringList& directories) {
    for (const QString& directory : directories) {
        const QString path = directory + u'/' + QString::fromLatin1(configurationFileName);
        if (!somethingAt(path)) continue;
        QByteArray bytes;
        try {
            bytes = readFileBounded(path, maximumConfigurationBytes);
        } catch (const std::system_error& error) {
            if (error.code().value() == EFBIG) throw CommerceError::invalidConfiguration();
            throw;
        }
        const UpdateConfiguration configuration = UpdateConfiguration::decode(bytes);
        configuration.validate();
        return configuration;
    }
    throw CommerceError::invalidConfiguration();
}

QCoro::Task<UpdateRelease> AppUpdateService::request(CommerceHTTP http, UpdateConfiguration configuration,
                                                     QString current, Cancel cancel) {
    JSONObject body;
    body.insert(QStringLiteral("id"), JSONValue(canonicalUuidText(freshUuid())));
    body.insert(QStringLiteral("params"), JSONValue(QString()));
    body.insert(QStringLiteral("type"), JSONValue(configuration.productType));
    body.insert(QStringLiteral("version"), JSONValue(current));
    CommerceHTTP::Request request;
    request.path = QString::fromLatin1(latestVersionPath);
    request.data = body.data();
    request.contentType = QStringLiteral("application/json");
    request.allowEmpty = true;
    request.timeout = requestTimeoutSeconds;
    request.limit = CommerceHTTP::jsonReplyLimit;
    auto sending = http.send(std::move(request), cancel);
    const JSONValue reply = co_await sending;
    const std::optional<JSONObject> envelope = reply.object();
    if (!envelope) throw CommerceError::invalidResponse();
    UpdateRelease release =
        UpdateRelease::parse(CommerceHTTP::payload(*envelope), current, configuration, writeConsoleLine);
    if (release.downloadURL) {
        writeConsoleLine(QStringLiteral("[Update] download_url_validated host=") + release.downloadURL->host() +
                         QStringLiteral(" origin_allowlist=") + allowlistState(configuration));
    }
    co_return release;
}

QCoro::Task<UpdateDisplay> AppUpdateService::check(Cancel cancel) {
    return onActor(context_, [this, cancel] { return checkHere(cancel); });
}

QCoro::Task<UpdateDisplay> AppUpdateService::checkHere(Cancel cancel) {
    if (std::shared_ptr<SharedTask<UpdateRelease>> running = pending_) {
        auto joined = running->wait(cancel);
        const UpdateRelease release = co_await joined;
        co_return release.display;
    }
    latest_.reset();
    auto task = SharedTask<UpdateRelease>::start(
        context_, [http = http_, configuration = configuration_, current = current_](Cancel own) {
            return request(http, configuration, current, own);
        });
    pending_ = task;
    // The starter waits for the request even when it gives up, so that a joined caller still gets it.
    std::optional<UpdateRelease> release;
    std::exception_ptr failure;
    try {
        auto waiting = task->wait(nullptr);
        release.emplace(co_await waiting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (pending_ == task) pending_.reset();
    if (failure) std::rethrow_exception(failure);
    if (cancel && cancel->cancelled()) throw OperationCancelled();
    latest_ = *release;
    checkedAtMs_ = clock_->now().monotonicMs;
    co_return UpdateDisplay(release->display);
}

QCoro::Task<QUrl> AppUpdateService::downloadURL(Cancel cancel) {
    return onActor(context_, [this, cancel] { return downloadURLHere(cancel); });
}

QCoro::Task<QUrl> AppUpdateService::downloadURLHere(Cancel cancel) {
    const bool recent = checkedAtMs_ && clock_->now().monotonicMs - *checkedAtMs_ <= reuseMs;
    if (!recent) {
        auto checking = checkHere(cancel);
        co_await checking;
    }
    if (latest_ && latest_->display.state == UpdateDisplay::State::available && latest_->downloadURL &&
        configuration_.allowsDownload(*latest_->downloadURL))
        co_return QUrl(*latest_->downloadURL);  // a copy: QCoro moves from what co_return names
    throw CommerceError::message(L10n::t(QStringLiteral("ui.7b03416a1d7a97e4")));
}

QCoro::Task<> AppUpdateService::cancel() {
    return onActor(context_, [this]() -> QCoro::Task<> {
        if (pending_) pending_->cancel();
        pending_.reset();
        co_return;
    });
}

QCoro::Task<std::optional<UpdateRelease>> AppUpdateService::latest() {
    return onActor(context_, [this]() -> QCoro::Task<std::optional<UpdateRelease>> {
        co_return std::optional<UpdateRelease>(latest_);
    });
}
