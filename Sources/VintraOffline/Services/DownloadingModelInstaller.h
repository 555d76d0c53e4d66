#pragma once
// The model installer that downloads: it owns the model store under "<data directory>/models" and
// serialises every change of it. An actor on a thread of its own (digests, copies and removals block
// there, never on the GUI thread); its ranged transfers run on a second thread with its own event loop,
// the delivery thread. While a preparation waits for the service or a transfer, its other operations may
// run: they see `running` and refuse or do nothing.
//
// A preparation: memory and one-at-a-time checks; the store and its download lock; stale runtime
// directories swept; every release model's signed manifest (a cached copy that still verifies spares
// the request); the cache pruned to the release; an unchanged installation handed out again; otherwise
// the current runtime released, free space checked, a fresh "runtime/run-<UUID>" pinned by a
// share-locked ".owner" marker, each model's files downloaded by resumable ranged requests (bounded
// retries, links renewed after a 403), verified, cached and installed, and the installed paths returned
// by role. Every failure or cancellation leaves no new runtime directory, the lock free and `running`
// false; partial and verified downloads stay for the next preparation.
#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "Services/CommerceService.h"
#include "Services/DownloadRateMeter.h"
#include "Services/ModelInstaller.h"
#include "Services/ModelRangeTransfer.h"
#include "Services/ModelStorageCleanup.h"
#include "Services/ServiceThread.h"
#include "Services/TransportConfig.h"
#include "ZuvuruvUdar/EncryptedModelManifest.h"
#include "ZuvuruvUdar/FileSystemCalls.h"
#include "ZuvuruvUdar/ServiceConfiguration.h"

// How large each range request is: the first asks for `first`; each later one for the previous
// request's rate times `window`, clamped to [minimum, maximum] and rounded down to whole `unit`s, so a
// request stays well inside the 120 s limit on a slow link while a fast one needs few requests.
struct ModelRequestSizes {
    std::int64_t first = 16 * 1048576LL;
    std::int64_t minimum = 4 * 1048576LL;
    std::int64_t maximum = 256 * 1048576LL;
    std::int64_t unit = 1048576;
    double windowSeconds = 40;

    std::int64_t next(std::int64_t previousBytes, double previousSeconds) const;
};

// What tests put in place of the machine's clocks, disk and timers.
struct ModelInstallerSeams {
    std::function<std::int64_t()> now;                     // Unix seconds (manifests, link expiry)
    DownloadRateMeter::Clock steady;                       // progress throttle and rate
    std::function<QCoro::Task<>(std::chrono::milliseconds, Cancel)> sleep;  // the retry pause
    std::function<std::int64_t(const QString&)> freeSpace;  // available bytes of the volume; throws
    ModelRequestSizes requestSizes;
    ModelTransferTimeouts timeouts;
};

class DownloadingModelInstaller final : public ModelInstaller {
  public:
    static constexpr std::int64_t freeSpaceMargin = 536870912;  // 512 MiB
    static constexpr qint64 maximumCachedManifestBytes = 900000;
    static constexpr int retryLimit = 3;
    static constexpr std::int64_t linkRenewalSeconds = 60;

    // `root` is "<data directory>/models"; nothing on disk is touched here. `service` outlives the
    // installer.
    DownloadingModelInstaller(CommerceService& service, ServiceConfiguration configuration, QString root,
                              TransportConfig transport, std::function<quint64()> physicalMemory,
                              ModelInstallerSeams seams = {});
    // Ends both threads; the marker's handle closes, releasing the installer's shared lock on it.
    ~DownloadingModelInstaller() override;

    QCoro::Task<RuntimeModels> prepare(Progress progress, Cancel cancel) override;
    QCoro::Task<bool> cleanupRuntime() override;
    QCoro::Task<> cleanAbandonedRuntime() override;
    QCoro::Task<> clearCache(Cancel cancel) override;

    // What tests look at.
    struct Snapshot {
        bool running = false;
        std::optional<QString> runtime;
        bool holdsMarker = false;
        std::optional<RuntimeModels> prepared;
    };
    QCoro::Task<Snapshot> snapshot();

    // One model of the release with its verified manifest.
    struct Entry {
        QString role;
        ServiceConfiguration::Release::Model model;
        QString text;
        EncryptedModelManifest manifest;
        QString digest;  // SHA-256 of the manifest text
    };

  private:
    struct Preparation;

    QCoro::Task<RuntimeModels> prepareHere(Progress progress, Cancel cancel);
    QCoro::Task<RuntimeModels> prepareSteps(Preparation& preparation);
    QCoro::Task<Entry> manifestEntry(Preparation& preparation, const QString& role,
                                     const ServiceConfiguration::Release::Model& model);
    QCoro::Task<> downloadModel(Preparation& preparation, const Entry& entry, const QString& cacheDirectory);
    QCoro::Task<> downloadFile(Preparation& preparation, const Entry& entry, const QString& cacheDirectory,
                               std::size_t index);
    QCoro::Task<QString> linkFor(Preparation& preparation, const Entry& entry, const QString& cacheDirectory,
                                 std::size_t index);
    void checkFreeSpace(const Preparation& preparation) const;
    std::optional<RuntimeModels> reusablePrepared(Preparation& preparation);
    void openRuntime(Preparation& preparation);
    void installModel(Preparation& preparation, const Entry& entry, const QString& cacheDirectory);
    RuntimeModels complete(Preparation& preparation);
    void exitCleanup(Preparation& preparation);

    bool cleanupRuntimeHere();
    void cleanAbandonedRuntimeHere();
    void clearCacheHere();

    CommerceService& service_;
    const ServiceConfiguration configuration_;
    const QString root_;
    const TransportConfig transport_;
    const std::function<quint64()> physicalMemory_;
    ModelInstallerSeams seams_;

    bool running_ = false;
    std::optional<QString> runtime_;
    UniqueFd runtimeLock_;
    std::optional<RuntimeModels> preparedModels_;
    std::optional<QString> preparedBinding_;
    std::map<QString, QString> preparedFingerprints_;

    // Declared last: they stop before the state above goes.
    ServiceThread delivery_{"model-delivery"};
    ServiceThread actor_{"model-installer"};
};
