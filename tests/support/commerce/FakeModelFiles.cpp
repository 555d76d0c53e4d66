#include "commerce/FakeModelFiles.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

}  // namespace

std::string fakeModelBytes(std::uint64_t seed, std::int64_t offset, std::int64_t length) {
    std::string out(static_cast<size_t>(length), '\0');
    std::int64_t position = offset;
    size_t written = 0;
    while (written < out.size()) {
        const std::uint64_t word = mix(seed * 0x100000001B3ULL + static_cast<std::uint64_t>(position / 8));
        unsigned char bytes[8];
        std::memcpy(bytes, &word, 8);
        for (std::int64_t i = position % 8; i < 8 && written < out.size(); ++i, ++position)
            out[written++] = static_cast<char>(bytes[i]);
    }
    return out;
}

std::string fakeModelDigest(std::uint64_t seed, std::int64_t size) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) throw std::runtime_error("sha256");
    constexpr std::int64_t block = 1 << 20;
    for (std::int64_t at = 0; at < size; at += block) {
        const std::string bytes = fakeModelBytes(seed, at, std::min(block, size - at));
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size());
    }
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned char b : digest) {
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    return text;
}
