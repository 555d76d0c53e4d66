#include "Services/ModelFiles.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/PrivateCommerceFiles.h"

namespace {

void checkCancel(const Cancel& cancel) {
    if (cancel) cancel->check();
}

ssize_t readSome(int fd, char* buffer, size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0 || errno != EINTR) return got;
    }
}

}  // namespace

std::int64_t ModelFiles::size(const QString& path) {
    const UniqueFd fd = PrivateCommerceFiles::file(path, O_RDONLY);
    const off_t end = ::lseek(fd.get(), 0, SEEK_END);
    if (end < 0) throw std::system_error(errno, std::generic_category(), "lseek");
    return static_cast<std::int64_t>(end);
}

QString ModelFiles::digest(const QString& path, std::optional<std::int64_t> expectedBytes, const Cancel& cancel) {
    const UniqueFd fd = PrivateCommerceFiles::file(path, O_RDONLY);
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) qFatal("SHA-256 is unavailable");
    checkCancel(cancel);
    // One block, reused: at most 1 MiB of the file is in memory at a time.
    std::vector<char> block(static_cast<size_t>(blockBytes));
    std::int64_t total = 0;
    for (;;) {
        const ssize_t got = readSome(fd.get(), block.data(), block.size());
        if (got < 0) throw std::system_error(errno, std::generic_category(), "read");
        if (got == 0) break;
        ::posix_fadvise(fd.get(), static_cast<off_t>(total), static_cast<off_t>(got), POSIX_FADV_DONTNEED);
        total += got;
        if (expectedBytes && total > *expectedBytes) throw CommerceError::invalidResponse();
        EVP_DigestUpdate(context.get(), block.data(), static_cast<size_t>(got));
        checkCancel(cancel);
    }
    if (expectedBytes && total != *expectedBytes) throw CommerceError::invalidResponse();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex());
}

void ModelFiles::verify(const QString& path, const EncryptedModelManifest::File& file, const Cancel& cancel) {
    if (digest(path, file.bytes, cancel) != file.sha256)
        throw CommerceError::message(L10n::t(QStringLiteral("ui.899c8015461c624d")));
}
