#pragma once
// Measuring and digesting model files, always through the private-file rules (no symbolic link, no file
// that others may read), so a planted link or a shared file is never taken for a model file. Stateless
// and blocking; any thread may call them.
#include <QString>

#include <cstdint>
#include <optional>

#include "Services/ServiceCancellation.h"
#include "ZuvuruvUdar/EncryptedModelManifest.h"

struct ModelFiles {
    static constexpr qsizetype blockBytes = 1048576;

    // The file's length, from a seek to its end; the content is never read.
    static std::int64_t size(const QString& path);
    // The lower-case hexadecimal SHA-256 of the whole file, read in 1 MiB blocks with the page cache
    // advised away after each block (a model file is read once, start to end). With `expectedBytes`, a
    // longer file is invalidResponse as soon as the excess is read and a shorter one after the end.
    // `cancel` is checked before the first block and after each (OperationCancelled).
    static QString digest(const QString& path, std::optional<std::int64_t> expectedBytes, const Cancel& cancel);
    // Size and digest against a manifest entry: a wrong size is invalidResponse, a wrong digest
    // CommerceError::message with the text of "ui.899c8015461c624d" (exact comparison).
    static void verify(const QString& path, const EncryptedModelManifest::File& file, const Cancel& cancel);
};
