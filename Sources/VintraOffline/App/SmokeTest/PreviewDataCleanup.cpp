#include "App/SmokeTest/PreviewDataCleanup.h"

#include "Model/AppModel.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PreviewDataCleanup {

namespace {

// The name DataDirectory's preview rule gives: an upper-case UUID after the prefix.
bool hasPreviewName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral(
        "^VintraOffline-Preview-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return pattern.match(name).hasMatch();
}

bool givenDataDirectory(const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--data-directory"));
    return at >= 0 && at + 1 < arguments.size();
}

int removeEntry(const char* path, const struct stat*, int type, struct FTW*) {
    // Depth first: a directory comes after its contents. FTW_SL is the link itself, never its target.
    const int result = type == FTW_DP ? ::rmdir(path) : ::unlink(path);
    return result == 0 || errno == ENOENT ? 0 : -1;
}

}  // namespace

bool isPreviewDataDirectory(const QString& directory, bool previewMode, const QStringList& arguments,
                            const QString& temporaryDirectory) {
    if (!previewMode || givenDataDirectory(arguments) || directory.isEmpty() || temporaryDirectory.isEmpty())
        return false;
    const QFileInfo info(QDir::cleanPath(directory));
    return info.isAbsolute() && hasPreviewName(info.fileName()) &&
           info.absolutePath() == QDir::cleanPath(QDir(temporaryDirectory).absolutePath());
}

bool remove(const QString& directory, bool previewMode, const QStringList& arguments,
            const QString& temporaryDirectory) {
    if (!isPreviewDataDirectory(directory, previewMode, arguments, temporaryDirectory)) return false;
    const QByteArray path = QFile::encodeName(QDir::cleanPath(directory));
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0) return errno == ENOENT;
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) return false;
    // FTW_PHYS: links are reported as links, not followed; FTW_MOUNT: nothing on another file system.
    return ::nftw(path.constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) == 0;
}

bool remove(const AppModel& model, const QStringList& arguments, const QString& temporaryDirectory) {
    return remove(model.dataDirectory(), model.previewMode(), arguments, temporaryDirectory);
}

}  // namespace PreviewDataCleanup
