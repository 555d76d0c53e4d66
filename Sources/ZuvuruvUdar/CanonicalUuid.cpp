#include "ZuvuruvUdar/CanonicalUuid.h"

#include <array>

namespace {

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

bool isHyphenPosition(qsizetype i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

}  // namespace

std::optional<QUuid> parseCanonicalUuid(QStringView text) {
    if (text.size() != 36) return std::nullopt;
    std::array<unsigned char, 16> bytes{};
    int nibble = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isHyphenPosition(i)) {
            if (text[i] != u'-') return std::nullopt;
            continue;
        }
        const int value = hexValue(text[i]);
        if (value < 0) return std::nullopt;
        bytes[nibble / 2] = static_cast<unsigned char>((bytes[nibble / 2] << 4) | value);
        ++nibble;
    }
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(bytes.data()), 16));
}

QString canonicalUuidText(const QUuid& uuid) {
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

QUuid freshUuid() {
    return QUuid::createUuid();
}
