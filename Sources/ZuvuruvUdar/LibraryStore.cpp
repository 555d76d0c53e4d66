#include "ZuvuruvUdar/LibraryStore.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <system_error>

#include "ZuvuruvUdar/AtomicFileWrite.h"
#include "ZuvuruvUdar/BoundedFileRead.h"
#include "ZuvuruvUdar/CanonicalUuid.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/MissingDirectories.h"
#include "ZuvuruvUdar/StrictJson.h"

namespace {

enum class Decoded { goodVersion, otherVersion, undecodable };

Decoded classify(const QByteArray& bytes) {
    try {
        const Library old = Library::fromJson(parseJsonStrict(bytes));
        return old.schemaVersion == Library::currentSchemaVersion ? Decoded::goodVersion
                                                                  : Decoded::otherVersion;
    } catch (const JsonDecodeError&) {
        return Decoded::undecodable;
    }
}

[[noreturn]] void throwErrno(int error, const char* step, const QString& path) {
    throw std::system_error(error, std::generic_category(),
                            std::string(step) + " " + QFile::encodeName(path).toStdString());
}

}  // namespace

QString LibraryStore::StoreError::errorDescription() const {
    return L10n::t(case_ == Case::unsupportedVersion ? QStringLiteral("ui.3542bbc6d9cb0cad")
                                                     : QStringLiteral("ui.f8b48e0550cc8316"));
}

const char* LibraryStore::StoreError::what() const noexcept {
    return case_ == Case::unsupportedVersion ? "LibraryStore.StoreError.unsupportedVersion"
                                             : "LibraryStore.StoreError.corruptFile";
}

LibraryStore::LibraryStore(QString directory, const FileSystemCalls& calls)
    : directory_(std::move(directory)), calls_(&calls) {}

QString LibraryStore::file() const {
    return QDir(directory_).filePath(QString::fromLatin1(fileName));
}

QString LibraryStore::backupFile() const {
    return QDir(directory_).filePath(QString::fromLatin1(backupFileName));
}

QByteArray LibraryStore::readExisting(const QString& path) const {
    return readFileBounded(path, maximumFileBytes, FollowLinks::yes, *calls_);
}

Library LibraryStore::load() const {
    const QString path = file();
    if (!QFileInfo::exists(path)) return Library();
    const Library library = Library::fromJson(parseJsonStrict(readExisting(path)));
    if (library.schemaVersion != Library::currentSchemaVersion)
        throw StoreError(StoreError::Case::unsupportedVersion);
    return library;
}

void LibraryStore::setOwnerOnly(const QString& path) const {
    if (::chmod(QFile::encodeName(path).constData(), 0600) != 0)
        throwErrno(errno, "cannot set mode 0600 on", path);
}

void LibraryStore::save(const Library& library, bool recoveringCorruptFile) const {
    createMissingDirectories(directory_, *calls_);
    const QByteArray encoded = encodeJsonStrict(library.toJson(), 2);
    const QString path = file();

    if (QFileInfo::exists(path)) {
        const QByteArray old = readExisting(path);
        switch (classify(old)) {
            case Decoded::goodVersion:
                writeFileAtomically(backupFile(), old, *calls_);
                break;
            case Decoded::otherVersion:
                throw StoreError(StoreError::Case::unsupportedVersion);
            case Decoded::undecodable: {
                if (!recoveringCorruptFile) throw StoreError(StoreError::Case::corruptFile);
                const QString aside = QDir(directory_)
                                          .filePath(QStringLiteral("library.corrupt-") +
                                                    canonicalUuidText(freshUuid()) + QStringLiteral(".json"));
                writeFileAtomically(aside, old, *calls_);
                setOwnerOnly(aside);
                break;
            }
        }
    }

    writeFileAtomically(path, encoded, *calls_);
    // The files are created 0600 already; these narrow a backup some other program widened.
    setOwnerOnly(path);
    if (QFileInfo::exists(backupFile())) setOwnerOnly(backupFile());
}
