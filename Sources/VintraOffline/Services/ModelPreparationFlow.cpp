// The frame of a model preparation: entry checks, the store and its lock, the manifests, the cache
// pruning, reuse or a fresh runtime, the per-model phases and the two exits.
#include <QFile>
#include <sys/stat.h>

#include <cerrno>
#include <exception>

#include "Services/ModelFiles.h"
#include "Services/ModelPreparation.h"
#include "Services/ModelTreeRemoval.h"
#include "ZuvuruvUdar/CommerceCrypto.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelHardwareRequirements.h"
#include "ZuvuruvUdar/PrivateCommerceFiles.h"

namespace {

QString text(const char* key) {
    return L10n::t(QString::fromLatin1(key));
}

ModelCacheRetention retentionOf(const std::vector<DownloadingModelInstaller::Entry>& entries) {
    ModelCacheRetention retention;
    for (const auto& entry : entries) {
        retention.manifests.insert(entry.model.modelId + QStringLiteral(".jws"));
        for (const auto& file : entry.manifest.files) {
            retention.sizes[entry.digest][file.id + QStringLiteral(".cipher")] = file.bytes;
            retention.digests[entry.digest][file.id + QStringLiteral(".cipher")] = file.sha256;
        }
    }
    return retention;
}

// The length of a private file, or none when it cannot be opened or measured.
std::optional<std::int64_t> measured(const QString& path) {
    try {
        return ModelFiles::size(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

QCoro::Task<RuntimeModels> DownloadingModelInstaller::prepareHere(Progress progress, Cancel cancel) {
    if (physicalMemory_() < ModelHardwareRequirements::minimumMemoryBytes)
        throw CommerceError::insufficientPhysicalMemory();
    if (running_) throw CommerceError::message(text("ui.0ef00577324e58c7"));
    running_ = true;
    Preparation preparation;
    preparation.progress = std::move(progress);
    preparation.cancel = std::move(cancel);
    std::exception_ptr failure;
    try {
        auto steps = prepareSteps(preparation);
        co_return co_await steps;
    } catch (...) {
        failure = std::current_exception();
    }
    exitCleanup(preparation);
    // A cancellation noticed anywhere ends as a cancellation, whatever the step made of it.
    if (preparation.cancel && preparation.cancel->cancelled()) throw OperationCancelled();
    std::rethrow_exception(failure);
}

void DownloadingModelInstaller::exitCleanup(Preparation& preparation) {
    if (preparation.runtime && !preparation.keep) {
        try {
            ModelTreeRemoval::remove(*preparation.runtime);
        } catch (const std::exception&) {
            // Without its marker it is swept by the next stale-runtime pass.
        }
        preparation.marker.reset();
    }
    if (preparation.lock) preparation.lock->release();
    running_ = false;
    cleanupRuntimeHere();
}

QCoro::Task<RuntimeModels> DownloadingModelInstaller::prepareSteps(Preparation& preparation) {
    PrivateCommerceFiles::directory(root_);
    preparation.lock.emplace(ModelStoreLock::acquire(root_));
    const bool runtimeInUse = ModelStorageCleanup::staleRuntimes(root_, runtime_);
    {
        auto reading = service_.snapshot();
        preparation.epoch = (co_await reading).generation;
    }
    PrivateCommerceFiles::directory(root_ + QStringLiteral("/encrypted"));
    preparation.report(text("ui.17460ffa6e707693"), 0);
    for (const auto& [role, model] : configuration_.release.models()) {
        auto obtaining = manifestEntry(preparation, role, model);
        preparation.entries.push_back(co_await obtaining);
    }
    if (!runtimeInUse) ModelStorageCleanup::encryptedCache(root_, retentionOf(preparation.entries), preparation.cancel);
    QStringList binding;
    for (const Entry& entry : preparation.entries) {
        preparation.total += entry.manifest.totalBytes();
        binding << entry.role + QLatin1Char(':') + entry.digest;
    }
    preparation.binding = binding.join(QLatin1Char(','));

    if (std::optional<RuntimeModels> reused = reusablePrepared(preparation)) {
        preparation.lock->release();
        running_ = false;
        co_return *reused;
    }
    if (!cleanupRuntimeHere()) throw CommerceError::message(text("ui.a013d8dd7ef7ae40"));
    checkFreeSpace(preparation);
    openRuntime(preparation);
    preparation.meter = std::make_shared<DownloadRateMeter>(seams_.steady);
    for (const Entry& entry : preparation.entries) {
        preparation.checkCancel();
        const QString cacheDirectory = root_ + QStringLiteral("/encrypted/") + entry.digest;
        PrivateCommerceFiles::directory(cacheDirectory);
        auto downloading = downloadModel(preparation, entry, cacheDirectory);
        co_await downloading;
        installModel(preparation, entry, cacheDirectory);
    }
    co_return complete(preparation);
}

QCoro::Task<DownloadingModelInstaller::Entry> DownloadingModelInstaller::manifestEntry(
    Preparation& preparation, const QString& role, const ServiceConfiguration::Release::Model& model) {
    const QString cached = root_ + QStringLiteral("/encrypted/") + model.modelId + QStringLiteral(".jws");
    std::optional<QString> manifestText;
    try {
        const QByteArray bytes = PrivateCommerceFiles::read(cached, maximumCachedManifestBytes);
        const QString candidate = QString::fromUtf8(bytes);
        if (candidate.toUtf8() == bytes) {
            EncryptedModelManifest::verify(candidate, model, configuration_, seams_.now());
            manifestText = candidate;
        }
    } catch (const std::exception&) {
        // No usable cached copy: it is asked for.
    }
    if (!manifestText) {
        auto requesting = service_.manifest(model, preparation.epoch, preparation.cancel);
        manifestText = co_await requesting;
    }
    Entry entry{role, model, *manifestText,
                EncryptedModelManifest::verify(*manifestText, model, configuration_, seams_.now()),
                CommerceCrypto::sha256(manifestText->toUtf8())};
    if (model.entry.kind == QStringLiteral("file")) {
        const bool named = std::any_of(entry.manifest.files.begin(), entry.manifest.files.end(),
                                       [&](const auto& file) { return model.entry.fileId == file.id; });
        if (!named) throw CommerceError::invalidResponse();
    }
    PrivateCommerceFiles::atomic(manifestText->toUtf8(), cached);
    co_return entry;
}

void DownloadingModelInstaller::checkFreeSpace(const Preparation& preparation) const {
    std::int64_t present = 0;
    std::int64_t installed = 0;
    for (const Entry& entry : preparation.entries) {
        const QString directory = root_ + QStringLiteral("/encrypted/") + entry.digest + QLatin1Char('/');
        for (const auto& file : entry.manifest.files) {
            std::optional<std::int64_t> size = measured(directory + file.id + QStringLiteral(".cipher"));
            if (!size) size = measured(directory + file.id + QStringLiteral(".part"));
            present += std::min(size.value_or(0), file.bytes);
            installed += file.bytes;
        }
    }
    const std::int64_t required = preparation.total - present + installed + freeSpaceMargin;
    if (seams_.freeSpace(root_) < required) throw CommerceError::message(text("ui.73a202cc288c90f1"));
}
