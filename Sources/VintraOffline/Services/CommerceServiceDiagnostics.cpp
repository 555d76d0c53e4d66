// The diagnostics upload: the log's parts, one signed-in request each, with one token renewal per part.
#include <QSysInfo>

#include "Services/ActorCall.h"
#include "Services/CommerceService.h"
#include "Services/DiagnosticLog.h"
#include "ZuvuruvUdar/AppBuild.h"
#include "ZuvuruvUdar/BuildPlatform.h"
#include "ZuvuruvUdar/CanonicalUuid.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/L10n.h"
#include "Services/ScopeExit.h"

namespace {

bool tokenRejected(const JSONObject& envelope) {
    for (const char* name : {"code", "resultCode"}) {
        const JSONValue* value = envelope.value(QString::fromLatin1(name));
        if (value && value->int64() == 4002) return true;
    }
    return false;
}

bool namesPart(const JSONObject& envelope, const QString& requestID) {
    const JSONValue* id = envelope.value(QStringLiteral("id"));
    if (!id || (id->kind() != JSONValue::Kind::string && id->kind() != JSONValue::Kind::integer)) return false;
    return id->text() == requestID;
}

bool countsOne(const JSONValue& data) {
    const auto object = data.object();
    if (!object) return false;
    const JSONValue* count = object->value(QStringLiteral("uploadedCount"));
    return count && count->kind() == JSONValue::Kind::integer && count->int64() == 1;
}

}  // namespace

QString CommerceService::systemVersion() {
    return QSysInfo::prettyProductName() + QStringLiteral(" (kernel ") + QSysInfo::kernelVersion() + QLatin1Char(')');
}

QCoro::Task<DiagnosticReceipt> CommerceService::uploadDiagnostics(UploadProgress progress, Cancel cancel) {
    return onActor(context_, [this, progress = std::move(progress), cancel]() {
        return uploadDiagnosticsHere(progress, cancel);
    });
}

QCoro::Task<DiagnosticReceipt> CommerceService::uploadDiagnosticsHere(UploadProgress progress, Cancel cancel) {
    if (uploadingDiagnostics_ || !log_) throw CommerceError::message(L10n::t(QStringLiteral("ui.5c327903ce918985")));
    uploadingDiagnostics_ = true;
    const ScopeExit done([this] { uploadingDiagnostics_ = false; });
    const QUuid epoch = generation_;
    if (!session_) throw CommerceError::authenticationRequired();
    const QString userID = session_->identity.uid;
    const QString uploadID = canonicalUuidText(freshUuid());
    const std::shared_ptr<DiagnosticLog> log = log_;

    auto starting = log->record(QStringLiteral("diagnostic_upload_start"), {}, {}, std::nullopt, std::nullopt);
    co_await starting;
    auto reading = log->parts();
    const std::vector<EncryptedDiagnosticPart> parts = co_await reading;
    stillCurrent(epoch, cancel);
    const int total = static_cast<int>(parts.size());
    if (progress) progress(0, total);

    std::int64_t bytes = 0;
    for (int n = 1; n <= total; ++n) {
        const EncryptedDiagnosticPart& part = parts[static_cast<size_t>(n - 1)];
        stillCurrent(epoch, cancel);
        const QString requestID = uploadID + QLatin1Char('-') + QString::number(n);
        const QString boundary = QStringLiteral("VintraOffline-") + canonicalUuidText(freshUuid());
        const std::map<QString, QString> metadata = {
            {QStringLiteral("id"), requestID},
            {QStringLiteral("userId"), userID},
            {QStringLiteral("appVersion"), QString::fromLatin1(AppBuild::version)},
            {QStringLiteral("device"), BuildPlatform::operatingSystem()},
            {QStringLiteral("model"), QStringLiteral("VintraOffline")},
            {QStringLiteral("sysVersion"), systemVersion_()},
            {QStringLiteral("cpuArch"), BuildPlatform::architecture()},
            {QStringLiteral("logLevel"), QStringLiteral("diagnostic")},
        };
        const QByteArray body = DiagnosticLog::form(metadata, part, boundary);
        stillCurrent(epoch, cancel);
        bool mayRenew = true;
        QString token = session_->accessToken;
        while (true) {
            try {
                auto sending = http_.upload(body, boundary, token, cancel);
                const JSONObject envelope = co_await sending;
                stillCurrent(epoch, cancel);
                if (tokenRejected(envelope))
                    throw CommerceError::service(401, L10n::t(QStringLiteral("ui.ec5a662d51129fe1")));
                const JSONValue data = CommerceHTTP::payload(envelope);
                if (!namesPart(envelope, requestID) || !countsOne(data))
                    throw CommerceError::message(L10n::t(QStringLiteral("ui.4ece0fae027cbb6b")));
                break;
            } catch (const CommerceError& error) {
                if (error.which() != CommerceError::Case::service || error.serviceCode() != 401 || !mayRenew) throw;
            }
            auto renewing = refreshAccessHere(epoch, token, cancel);
            co_await renewing;
            stillCurrent(epoch, cancel);
            mayRenew = false;
            if (!session_) throw CommerceError::authenticationRequired();
            token = session_->accessToken;
        }
        stillCurrent(epoch, cancel);
        bytes += part.bytes.size();
        if (progress) progress(n, total);
    }
    auto finishing = log->record(QStringLiteral("diagnostic_upload_complete"), {}, {}, std::nullopt, std::nullopt);
    co_await finishing;
    co_return DiagnosticReceipt{uploadID, total, bytes};
}
