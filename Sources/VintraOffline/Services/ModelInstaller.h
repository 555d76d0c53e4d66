#pragma once
// The model installer as the service model uses it: it owns the model store under the data directory and
// serialises every change of it. The downloading implementation comes with the model store; the service
// model works without one (a preparation then does nothing).
#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>

#include "Services/RuntimeModels.h"
#include "Services/ServiceCancellation.h"
#include "ZuvuruvUdar/L10n.h"

struct ModelInstallProgress {
    QString stage;               // an interface text, already looked up
    std::int64_t received = 0;   // bytes of the whole preparation
    std::int64_t total = 0;
    double bytesPerSecond = 0;   // 0 outside downloads

    bool operator==(const ModelInstallProgress&) const = default;
};

class ModelInstaller {
  public:
    // Called from any thread, once per progress value.
    using Progress = std::function<void(ModelInstallProgress)>;

    virtual ~ModelInstaller() = default;

    // The display title of a role, in the current interface language ("primary", "companion",
    // "partialTranslation"; any other text, "realtime" included, gets the live recognition title).
    static QString title(const QString& role);

    // Fetches, verifies and installs the release's models into a fresh runtime directory. Throws
    // CommerceError, a file error, or OperationCancelled.
    virtual QCoro::Task<RuntimeModels> prepare(Progress progress, Cancel cancel) = 0;
    // Removes this run's runtime directory and releases its lock; whether one was removed.
    virtual QCoro::Task<bool> cleanupRuntime() = 0;
    // Removes the runtime directories that earlier runs left and nobody holds.
    virtual QCoro::Task<> cleanAbandonedRuntime() = 0;
    // Removes the downloaded model files; refused while a preparation runs.
    virtual QCoro::Task<> clearCache(Cancel cancel) = 0;
};

inline QString ModelInstaller::title(const QString& role) {
    if (role == QStringLiteral("primary")) return L10n::t(QStringLiteral("ui.9d43d015c51b5bb1"));
    if (role == QStringLiteral("companion")) return L10n::t(QStringLiteral("ui.318e8103b7d12605"));
    if (role == QStringLiteral("partialTranslation")) return L10n::t(QStringLiteral("ui.121728e61ce15dc7"));
    return L10n::t(QStringLiteral("ui.f9cb32a21745d79e"));
}
