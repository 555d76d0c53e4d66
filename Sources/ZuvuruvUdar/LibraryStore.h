#pragma once
// Keeps the lecture library in "library.json" in the data directory and guards it against loss:
// - before a save replaces a good schema-1 file, its exact bytes go to "library.backup.json";
// - an undecodable file is refused (StoreError::corruptFile), or with recovery requested copied aside to
//   "library.corrupt-<UUID>.json" before it is replaced;
// - a file of another schema version is never overwritten (StoreError::unsupportedVersion).
// Every file is written atomically and owner-only (0600 from creation on); the data directory is made
// with createMissingDirectories (new levels 0700, an existing one or a link to one left as it is).
//
// To tell a good previous file from another before a save, the size and SHA-256 of the good file last
// read or written in the directory are remembered: a file of exactly those bytes is backed up without
// being decoded again (on a large library, decoding was most of a save's cost). Any other file is
// decoded to classify it, so a file changed behind the store's back is judged by its content all the
// same. The memory is shared by every store of the process on the same directory (the application reads
// with one and writes with another); it only ever says which bytes are known to be good, so it can make
// a classification cheaper, never different.
//
// Errors: StoreError, or unchanged the std::system_error of a file call, JsonDecodeError of reading,
// JsonEncodeError of writing. Nothing is logged or swallowed. Callers serialise calls over one store and
// one directory.
#include <QString>

#include <optional>

#include "ZuvuruvUdar/FileSystemCalls.h"
#include "ZuvuruvUdar/Library.h"
#include "ZuvuruvUdar/LocalizedError.h"

class LibraryStore final {
  public:
    class StoreError final : public LocalizedError {
      public:
        enum class Case { unsupportedVersion, corruptFile };

        explicit StoreError(Case which) : case_(which) {}
        Case which() const { return case_; }
        // The interface text of the case's key in the current interface language.
        QString errorDescription() const override;
        const char* what() const noexcept override;
        friend bool operator==(const StoreError& a, const StoreError& b) { return a.case_ == b.case_; }

      private:
        Case case_;
    };

    static constexpr const char* fileName = "library.json";
    static constexpr const char* backupFileName = "library.backup.json";
    // A library file larger than this is refused as unreadable (EFBIG) rather than read into memory.
    static constexpr qint64 maximumFileBytes = qint64(1) << 30;

    explicit LibraryStore(QString directory, const FileSystemCalls& calls = FileSystemCalls::system());

    const QString& directory() const { return directory_; }
    QString file() const;
    QString backupFile() const;

    // The library in the file; the empty library when there is no file (nothing is created).
    Library load() const;
    // Writes `library`, backing up or (with `recoveringCorruptFile`) copying aside the previous file.
    void save(const Library& library, bool recoveringCorruptFile) const;

  private:
    // What identifies the bytes of a good file: its size and its SHA-256 (hexadecimal).
    struct KnownFile {
        qsizetype size = 0;
        QString digest;
    };
    static KnownFile identify(const QByteArray& bytes);
    bool isLastGoodFile(const QByteArray& bytes) const;
    void remember(const KnownFile& known) const;

    QByteArray readExisting(const QString& path) const;
    void setOwnerOnly(const QString& path) const;

    QString directory_;
    const FileSystemCalls* calls_;
};
