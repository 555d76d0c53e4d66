// The installation half of a preparation: reuse of an unchanged installation, the pinned runtime
// directory, each model's files placed in it, and completion.
#include <QFile>
#include <QUuid>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "Services/ModelFiles.h"
#include "Services/ModelPreparation.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/PrivateCommerceFiles.h"

namespace {

[[noreturn]] void fail(const char* call) {
    throw std::system_error(errno, std::generic_category(), call);
}

void copyContent(int source, int target) {
    loff_t from = 0;
    loff_t to = 0;
    for (;;) {
        const ssize_t copied = ::copy_file_range(source, &from, target, &to, 1 << 30, 0);
        if (copied < 0) {
            if (errno == EINTR) continue;
            fail("copy_file_range");
        }
        if (copied == 0) return;
    }
}

// The verified content at `target` as a regular private file of its own: a copy-on-write clone, else a
// hard link to the cache file, else a copy; never a symbolic link and never a move out of the cache.
void place(const QString& source, const QString& target) {
    const UniqueFd in = PrivateCommerceFiles::file(source, O_RDONLY);
    {
        UniqueFd out = PrivateCommerceFiles::file(target, O_WRONLY | O_CREAT | O_EXCL);
        if (::ioctl(out.get(), FICLONE, in.get()) == 0) {
            if (::fsync(out.get()) != 0) fail("fsync");
            if (out.reset() != 0) fail("close");
            return;
        }
    }
    if (::unlink(QFile::encodeName(target).constData()) != 0) fail("unlink");
    if (::linkat(AT_FDCWD, QFile::encodeName(source).constData(), AT_FDCWD, QFile::encodeName(target).constData(), 0) ==
        0)
        return;
    UniqueFd out = PrivateCommerceFiles::file(target, O_WRONLY | O_CREAT | O_EXCL);
    copyContent(in.get(), out.get());
    if (::fsync(out.get()) != 0) fail("fsync");
    if (out.reset() != 0) fail("close");
}

}  // namespace

std::optional<RuntimeModels> DownloadingModelInstaller::reusablePrepared(Preparation& preparation) {
    if (!preparedBinding_ || *preparedBinding_ != preparation.binding || !preparedModels_ ||
        preparedFingerprints_.empty())
        return std::nullopt;
    preparation.report(L10n::t(QStringLiteral("ui.aad06098ca1868f4")), preparation.total);
    for (const auto& [path, fingerprint] : preparedFingerprints_) {
        try {
            if (ModelFiles::digest(path, std::nullopt, preparation.cancel) != fingerprint) return std::nullopt;
        } catch (const OperationCancelled&) {
            throw;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    preparation.checkCancel();
    preparation.report(L10n::t(QStringLiteral("ui.80220a249334036f")), preparation.total);
    return preparedModels_;
}

void DownloadingModelInstaller::openRuntime(Preparation& preparation) {
    PrivateCommerceFiles::directory(root_ + QStringLiteral("/runtime"));
    const QString name = QStringLiteral("run-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString directory = root_ + QStringLiteral("/runtime/") + name;
    PrivateCommerceFiles::directory(directory);
    preparation.runtime = directory;
    preparation.marker = PrivateCommerceFiles::file(directory + QStringLiteral("/.owner"), O_RDWR | O_CREAT | O_EXCL);
    if (::flock(preparation.marker.get(), LOCK_SH | LOCK_NB) != 0) throw CommerceError::denied();
}

void DownloadingModelInstaller::installModel(Preparation& preparation, const Entry& entry,
                                             const QString& cacheDirectory) {
    preparation.report(L10n::t(QStringLiteral("ui.c49bf4ce5d6fa07f"), ModelInstaller::title(entry.role)),
                       preparation.done);
    const QString modelDirectory = *preparation.runtime + QLatin1Char('/') + entry.role;
    PrivateCommerceFiles::directory(modelDirectory);
    std::optional<QString> entryPath;
    for (const auto& file : entry.manifest.files) {
        preparation.checkCancel();
        const QStringList pieces = file.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        QString parent = modelDirectory;
        for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
            parent += QLatin1Char('/') + pieces[i];
            PrivateCommerceFiles::directory(parent);
        }
        const QString target = modelDirectory + QLatin1Char('/') + file.path;
        place(cacheDirectory + QLatin1Char('/') + file.id + QStringLiteral(".cipher"), target);
        preparation.fingerprints[target] = file.sha256;
        if (entry.model.entry.fileId == file.id) entryPath = target;
    }
    if (entry.model.entry.kind == QStringLiteral("directory")) {
        preparation.paths[entry.role] = modelDirectory;
    } else if (entryPath) {
        preparation.paths[entry.role] = *entryPath;
    } else {
        // An entry that names no installed file leaves its role without a path: refused, not skipped.
        throw CommerceError::invalidResponse();
    }
}

RuntimeModels DownloadingModelInstaller::complete(Preparation& preparation) {
    preparation.checkCancel();
    ModelStorageCleanup::staleRuntimes(root_, preparation.runtime);
    runtime_ = preparation.runtime;
    runtimeLock_ = std::move(preparation.marker);
    preparation.keep = true;
    RuntimeModels result{preparation.paths, *preparation.runtime};
    preparedModels_ = result;
    preparedBinding_ = preparation.binding;
    preparedFingerprints_ = preparation.fingerprints;
    preparation.report(L10n::t(QStringLiteral("ui.80220a249334036f")), preparation.total);
    preparation.lock->release();
    running_ = false;
    return result;
}
