// The installer's construction, its actor entry points and the store's clean-up operations.
#include "Services/DownloadingModelInstaller.h"

#include <QFile>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <QDateTime>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "Services/ActorCall.h"
#include "Services/BootClockSleep.h"
#include "Services/ModelStoreLock.h"
#include "Services/ModelTreeRemoval.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/PrivateCommerceFiles.h"

namespace {

bool exists(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 || errno != ENOENT;
}

std::int64_t statvfsAvailable(const QString& path) {
    struct statvfs volume {};
    if (::statvfs(QFile::encodeName(path).constData(), &volume) != 0)
        throw std::system_error(errno, std::generic_category(), "statvfs");
    // f_bavail, not f_bfree: the blocks reserved for root are not ours to fill.
    return static_cast<std::int64_t>(volume.f_bavail) * static_cast<std::int64_t>(volume.f_frsize);
}

}  // namespace

std::int64_t ModelRequestSizes::next(std::int64_t previousBytes, double previousSeconds) const {
    const double rate = previousSeconds > 0 ? static_cast<double>(previousBytes) / previousSeconds
                                            : static_cast<double>(maximum);
    const double wanted = std::clamp(rate * windowSeconds, static_cast<double>(minimum), static_cast<double>(maximum));
    const std::int64_t size = static_cast<std::int64_t>(wanted) / unit * unit;
    return std::max(size, unit);
}

DownloadingModelInstaller::DownloadingModelInstaller(CommerceService& service, ServiceConfiguration configuration,
                                                     QString root, TransportConfig transport,
                                                     std::function<quint64()> physicalMemory, ModelInstallerSeams seams)
    : service_(service),
      configuration_(std::move(configuration)),
      root_(std::move(root)),
      transport_(std::move(transport)),
      physicalMemory_(std::move(physicalMemory)),
      seams_(std::move(seams)) {
    if (!seams_.now) seams_.now = [] { return QDateTime::currentSecsSinceEpoch(); };
    if (!seams_.steady) seams_.steady = [] { return std::chrono::steady_clock::now(); };
    if (!seams_.sleep) seams_.sleep = sleepOnBootClock;
    if (!seams_.freeSpace) seams_.freeSpace = statvfsAvailable;
}

DownloadingModelInstaller::~DownloadingModelInstaller() = default;

QCoro::Task<RuntimeModels> DownloadingModelInstaller::prepare(Progress progress, Cancel cancel) {
    return onActor(actor_.context(), [this, progress, cancel] { return prepareHere(progress, cancel); });
}

QCoro::Task<bool> DownloadingModelInstaller::cleanupRuntime() {
    return onActor(actor_.context(), [this]() -> QCoro::Task<bool> { co_return cleanupRuntimeHere(); });
}

QCoro::Task<> DownloadingModelInstaller::cleanAbandonedRuntime() {
    return onActor(actor_.context(), [this]() -> QCoro::Task<> {
        cleanAbandonedRuntimeHere();
        co_return;
    });
}

QCoro::Task<> DownloadingModelInstaller::clearCache(Cancel cancel) {
    return onActor(actor_.context(), [this, cancel]() -> QCoro::Task<> {
        if (cancel) cancel->check();
        clearCacheHere();
        co_return;
    });
}

QCoro::Task<DownloadingModelInstaller::Snapshot> DownloadingModelInstaller::snapshot() {
    return onActor(actor_.context(), [this]() -> QCoro::Task<Snapshot> {
        co_return Snapshot{running_, runtime_, runtimeLock_.valid(), preparedModels_};
    });
}

bool DownloadingModelInstaller::cleanupRuntimeHere() {
    preparedModels_.reset();
    preparedBinding_.reset();
    preparedFingerprints_.clear();
    if (runtime_) {
        if (runtimeLock_.valid() && ::flock(runtimeLock_.get(), LOCK_EX | LOCK_NB) != 0) {
            // A refused conversion has already dropped our shared lock (flock(2)); take it back, and
            // say so when even that fails, since the directory is then unpinned on our side.
            if (::flock(runtimeLock_.get(), LOCK_SH | LOCK_NB) != 0)
                qWarning("model store: the runtime directory's shared lock could not be taken back (errno %d)", errno);
            return false;
        }
        try {
            ModelTreeRemoval::remove(*runtime_);
        } catch (const std::exception& error) {
            qWarning("model store: the runtime directory could not be removed: %s", error.what());
            return false;
        }
    }
    runtime_.reset();
    runtimeLock_.reset();
    return true;
}

void DownloadingModelInstaller::cleanAbandonedRuntimeHere() {
    if (running_ || !exists(root_)) return;
    PrivateCommerceFiles::directory(root_);
    ModelStoreLock lock = ModelStoreLock::acquire(root_);
    ModelStorageCleanup::staleRuntimes(root_, runtime_);
}

void DownloadingModelInstaller::clearCacheHere() {
    if (running_) throw CommerceError::message(L10n::t(QStringLiteral("ui.1f11f06b793e1784")));
    PrivateCommerceFiles::directory(root_);
    ModelStoreLock lock = ModelStoreLock::acquire(root_);
    const QString encrypted = root_ + QStringLiteral("/encrypted");
    if (!exists(encrypted)) return;
    // Refuses a link or another user's directory instead of following it.
    PrivateCommerceFiles::directory(encrypted);
    ModelTreeRemoval::remove(encrypted);
}
