#include "ZuvuruvUdar/LibraryStore.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QHash>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "ZuvuruvUdar/AtomicFileWrite.h"
#include "ZuvuruvUdar/BoundedFileRead.h"
#include "ZuvuruvUdar/CanonicalUuid.h"
#include "ZuvuruvUdar/CommerceCrypto.h"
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

// The good file last read or written per data directory (by its cleaned absolute path), for every store
// of the process.
template <typename Known>
QHash<QString, Known>& knownFilesOf() {
    static QHash<QString, Known> known;
    return known;
}

std::mutex& knownFilesMutex() {
    static std::mutex mutex;
    return mutex;
}

QString knownFileKey(const QString& directory) {
    return QDir::cleanPath(QFileInfo(directory).absoluteFilePath());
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

LibraryStore::KnownFile LibraryStore::identify(const QByteArray& bytes) {
    return KnownFile{bytes.size(), CommerceCrypto::sha256(bytes)};
}

bool LibraryStore::isLastGoodFile(const QByteArray& bytes) const {
    std::optional<KnownFile> known;
    {
        const std::lock_guard<std::mutex> lock(knownFilesMutex());
        const auto found = knownFilesOf<KnownFile>().constFind(knownFileKey(directory_));
        if (found != knownFilesOf<KnownFile>().constEnd()) known = *found;
    }
    // The size first: a file of another size is never hashed.
    return known && known->size == bytes.size() && known->digest == identify(bytes).digest;
}

void LibraryStore::remember(const KnownFile& known) const {
    const std::lock_guard<std::mutex> lock(knownFilesMutex());
    knownFilesOf<KnownFile>().insert(knownFileKey(directory_), known);
}

Library LibraryStore::load() const {
    const QString path = file();
    if (!QFileInfo::exists(path)) return Library();
    const QByteArray bytes = readExisting(path);
    const Library library = Library::fromJson(parseJsonStrict(bytes));
    if (library.schemaVersion != Library::currentSchemaVersion)
        throw StoreError(StoreError::Case::unsupportedVersion);
    remember(identify(bytes));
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
        switch (isLastGoodFile(old) ? Decoded::goodVersion : classify(old)) {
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
    remember(identify(encoded));
    // The files are created 0600 already; these narrow a backup some other program widened.
    setOwnerOnly(path);
    if (QFileInfo::exists(backupFile())) setOwnerOnly(backupFile());
}
