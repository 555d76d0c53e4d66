#include "Model/ChecksumList.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

bool isHexDigest(QByteArrayView digest) {
    if (digest.size() != 64) return false;
    for (const char c : digest) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

}  // namespace

QHash<QString, QString> parseChecksumList(const QByteArray& text) {
    QHash<QString, QString> sums;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype number = 0; number < lines.size(); ++number) {
        QByteArray line = lines[number];
        if (line.endsWith('\r')) line.chop(1);
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QByteArrayView digest = QByteArrayView(line).first(std::min<qsizetype>(64, line.size()));
        const bool wellFormed = line.size() > 66 && isHexDigest(digest) && line[64] == ' ' &&
                                (line[65] == ' ' || line[65] == '*');
        if (!wellFormed) {
            throw std::runtime_error("line " + std::to_string(number + 1) +
                                     " of the checksum list is not \"<SHA-256>  <file name>\"");
        }
        sums.insert(QString::fromUtf8(line.mid(66)), QString::fromLatin1(digest).toLower());
    }
    return sums;
}
