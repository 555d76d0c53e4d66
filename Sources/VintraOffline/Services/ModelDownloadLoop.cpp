// The download loop of one model: each manifest file made present and verified in the model cache, by
// resumable ranged requests into its partial file, with the retry decision after a failed request.
#include <QFile>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "Services/ActorCall.h"
#include "Services/ModelFiles.h"
#include "Services/ModelPreparation.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/PrivateCommerceFiles.h"

namespace {

bool exists(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

void removeFile(const QString& path) {
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        throw std::system_error(errno, std::generic_category(), "unlink");
}

std::int64_t endOf(int fd) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) throw std::system_error(errno, std::generic_category(), "lseek");
    return static_cast<std::int64_t>(end);
}

// Whether the cache file holds exactly the entry; a cancellation passes through.
bool cachedIntact(const QString& path, const EncryptedModelManifest::File& file, const Cancel& cancel) {
    try {
        return ModelFiles::digest(path, file.bytes, cancel) == file.sha256;
    } catch (const OperationCancelled&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
}

enum class Retry { no, renewLinks, pause };

Retry retryKind(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CommerceError& error) {
        if (error.which() == CommerceError::Case::service && error.serviceCode() == 403) return Retry::renewLinks;
        if (error.transient()) return Retry::pause;
    } catch (...) {
    }
    return Retry::no;
}

}  // namespace

QCoro::Task<> DownloadingModelInstaller::downloadModel(Preparation& preparation, const Entry& entry,
                                                       const QString& cacheDirectory) {
    preparation.links.reset();
    for (std::size_t index = 0; index < entry.manifest.files.size(); ++index) {
        auto downloading = downloadFile(preparation, entry, cacheDirectory, index);
        co_await downloading;
    }
    preparation.links.reset();
}

QCoro::Task<QString> DownloadingModelInstaller::linkFor(Preparation& preparation, const Entry& entry,
                                                        const QString& cacheDirectory, std::size_t index) {
    const QString id = entry.manifest.files[index].id;
    const bool fresh = preparation.links && preparation.links->urls.count(id) &&
                       preparation.links->expiresAt - seams_.now() >= linkRenewalSeconds;
    if (!fresh) {
        // One set per model, for every file from here on that is not in the cache yet.
        QStringList missing;
        for (std::size_t i = index; i < entry.manifest.files.size(); ++i) {
            const QString other = entry.manifest.files[i].id;
            if (i == index || !exists(cacheDirectory + QLatin1Char('/') + other + QStringLiteral(".cipher")))
                missing << other;
        }
        auto asking = service_.downloadURLs(entry.model, entry.digest, missing, preparation.epoch, preparation.cancel);
        preparation.links = co_await asking;
    }
    const auto link = preparation.links->urls.find(id);
    if (link == preparation.links->urls.end()) throw CommerceError::invalidResponse();
    // Checked right before its request: only https links of the configured origins, without user
    // information or fragment, are ever fetched.
    const QUrl url(link->second, QUrl::StrictMode);
    if (!url.isValid() || !configuration_.isTrustedDownload(link->second)) throw CommerceError::invalidResponse();
    // A copy: returning the map's own text from a coroutine would move it out of the link set.
    co_return QString(link->second);
}

QCoro::Task<> DownloadingModelInstaller::downloadFile(Preparation& preparation, const Entry& entry,
                                                      const QString& cacheDirectory, std::size_t index) {
    const EncryptedModelManifest::File& file = entry.manifest.files[index];
    const QString cachePath = cacheDirectory + QLatin1Char('/') + file.id + QStringLiteral(".cipher");
    const QString partPath = cacheDirectory + QLatin1Char('/') + file.id + QStringLiteral(".part");
    const QString rateKey = entry.digest + QLatin1Char('/') + file.id;
    const QString title = ModelInstaller::title(entry.role);
    const int fileCount = static_cast<int>(entry.manifest.files.size());
    const int fileNumber = static_cast<int>(index) + 1;

    if (exists(cachePath)) {
        if (cachedIntact(cachePath, file, preparation.cancel)) {
            if (exists(partPath)) removeFile(partPath);
            preparation.done += file.bytes;
            preparation.report(L10n::t(QStringLiteral("ui.c3ae696a5529bda4"), title), preparation.done);
            co_return;
        }
        removeFile(cachePath);
    }

    UniqueFd part = PrivateCommerceFiles::file(partPath, O_RDWR | O_CREAT | O_APPEND);
    std::int64_t offset = endOf(part.get());
    preparation.meter->begin(rateKey, offset);
    if (offset > file.bytes) {
        if (::ftruncate(part.get(), 0) != 0) throw std::system_error(errno, std::generic_category(), "ftruncate");
        throw CommerceError::message(L10n::t(QStringLiteral("ui.aee6405ac778fe71")));
    }

    // Runs on the delivery thread: only values fixed now, the locked meter and the thread-safe callback.
    const std::int64_t doneBefore = preparation.done;
    const ModelRangeTransfer::Progress perFile = [progress = preparation.progress, meter = preparation.meter,
                                                  total = preparation.total, doneBefore, rateKey,
                                                  stage = L10n::t(QStringLiteral("ui.8131c6f5a114b652"), title,
                                                                  fileNumber, fileCount)](std::int64_t position) {
        if (progress) progress(ModelInstallProgress{stage, doneBefore + position, total, meter->record(rateKey, position)});
    };
    int attempts = 0;
    std::int64_t requestSize = seams_.requestSizes.first;
    while (offset < file.bytes) {
        preparation.checkCancel();
        auto linking = linkFor(preparation, entry, cacheDirectory, index);
        const QString link = co_await linking;
        const ModelRange range{offset, std::min(file.bytes - offset, requestSize), file.bytes};
        const auto started = seams_.steady();
        std::exception_ptr failure;
        try {
            auto transferring = onActor(delivery_.context(), [this, link, range, fd = part.get(), perFile,
                                                              cancel = preparation.cancel] {
                return ModelRangeTransfer::run(QUrl(link), range, fd, perFile, transport_.ssl, seams_.timeouts,
                                               seams_.steady, cancel);
            });
            co_await transferring;
            offset = endOf(part.get());
            attempts = 0;
            requestSize = seams_.requestSizes.next(
                range.count, std::chrono::duration<double>(seams_.steady() - started).count());
            continue;
        } catch (...) {
            failure = std::current_exception();
        }
        try {
            std::rethrow_exception(failure);
        } catch (const OperationCancelled&) {
            ::fsync(part.get());
            throw;
        } catch (...) {
        }
        offset = endOf(part.get());
        if (attempts >= retryLimit) std::rethrow_exception(failure);
        const int next = attempts + 1;
        switch (retryKind(failure)) {
            case Retry::renewLinks:
                preparation.links.reset();
                break;
            case Retry::pause: {
                auto pausing = seams_.sleep(std::chrono::seconds(next), preparation.cancel);
                co_await pausing;
                break;
            }
            case Retry::no:
                std::rethrow_exception(failure);
        }
        if (offset >= file.bytes) break;
        attempts = next;
        preparation.checkCancel();
    }

    if (::fsync(part.get()) != 0) throw std::system_error(errno, std::generic_category(), "fsync");
    if (part.reset() != 0) throw std::system_error(errno, std::generic_category(), "close");
    preparation.report(L10n::t(QStringLiteral("ui.c49bf4ce5d6fa07f"), title), doneBefore + file.bytes);
    try {
        ModelFiles::verify(partPath, file, preparation.cancel);
    } catch (const OperationCancelled&) {
        throw;
    } catch (...) {
        ::unlink(QFile::encodeName(partPath).constData());
        throw;
    }
    if (std::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(cachePath).constData()) != 0)
        throw CommerceError::message(L10n::t(QStringLiteral("ui.15a25df78fb3a6b1")));
    preparation.done += file.bytes;
    preparation.report(L10n::t(QStringLiteral("ui.8131c6f5a114b652"), title, fileNumber, fileCount), preparation.done,
                       preparation.meter->record(rateKey, file.bytes));
}
