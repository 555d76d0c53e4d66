#include "Services/ChallengePicture.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>

#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/RegexText.h"

namespace {

[[noreturn]] void refuse() {
    throw CommerceError::invalidResponse();
}

// The image in the bytes, whatever the data URL claims.
void requireImage(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // Bounds what a hostile header could make the decoder allocate (MiB).
    reader.setAllocationLimit(32);
    const QByteArray format = reader.format().toLower();
    if (format != "png" && format != "jpeg" && format != "jpg" && format != "webp") refuse();
    const QSize size = reader.size();
    if (!size.isValid() || size.width() < 1 || size.height() < 1 || size.width() > ChallengePicture::maximumSide ||
        size.height() > ChallengePicture::maximumSide)
        refuse();
    if (reader.read().isNull()) refuse();
}

}  // namespace

QByteArray ChallengePicture::decode(const JSONValue* value) {
    static const QRegularExpression dataUrl =
        unicodePattern(QStringLiteral("\\Adata:image/(png|jpg|jpeg|webp);base64,"));
    if (!value) refuse();
    if (value->kind() != JSONValue::Kind::string && value->kind() != JSONValue::Kind::integer) refuse();
    const QString text = value->text().value_or(QString());
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() > maximumTextBytes || !dataUrl.match(text).hasMatch()) refuse();
    const QByteArray encoded = utf8.mid(utf8.indexOf(',') + 1);
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || (*decoded).isEmpty() || (*decoded).size() > maximumImageBytes) refuse();
    requireImage(*decoded);
    return *decoded;
}
