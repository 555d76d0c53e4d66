#include "ZuvuruvUdar/ServerSentEvents.h"

#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/StrictJson.h"
#include "ZuvuruvUdar/UnicodeText.h"

namespace {

// UTF-8 length of a UTF-16 text, without building the encoded bytes. A lone surrogate counts as the
// three bytes of the replacement character it would be encoded as.
qsizetype utf8Length(QStringView text) {
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            bytes += 1;
        } else if (unit < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

}  // namespace

QString ServerSentEventParser::StreamError::errorDescription() const {
    return L10n::t(QStringLiteral("ui.9e02e4dbce233ce7"));
}

std::optional<ServerSentEvent> ServerSentEventParser::append(const QString& rawLine) {
    QStringView line(rawLine);
    if (line.endsWith(u'\r')) line.chop(1);
    if (line.isEmpty()) return finish();
    if (line.startsWith(u':')) return std::nullopt;

    bytes_ += utf8Length(line);
    if (bytes_ > limit) throw StreamError(StreamError::Case::eventTooLarge);

    const qsizetype colon = line.indexOf(u':');
    const QStringView field = colon < 0 ? line : line.first(colon);
    QStringView value = colon < 0 ? QStringView() : line.sliced(colon + 1);
    if (value.startsWith(u' ')) value = value.sliced(1);

    if (field == u"event") {
        name_ = value.toString();
    } else if (field == u"data") {
        lines_.append(value.toString());
    }
    return std::nullopt;
}

std::optional<ServerSentEvent> ServerSentEventParser::finish() {
    std::optional<ServerSentEvent> event;
    if (!lines_.isEmpty()) event = ServerSentEvent{name_, lines_.join(u'\n')};
    name_ = QStringLiteral("message");
    lines_.clear();
    bytes_ = 0;
    return event;
}

std::optional<ServerSentEvent> ServerSentEventByteDecoder::append(std::uint8_t byte) {
    if (byte != '\n') {
        if (line_.size() >= ServerSentEventParser::limit) {
            throw ServerSentEventParser::StreamError(ServerSentEventParser::StreamError::Case::eventTooLarge);
        }
        line_.append(static_cast<char>(byte));
        return std::nullopt;
    }
    std::optional<QString> line = decodeUtf8Strict(line_);
    if (!line) throw JsonDecodeError("", "Invalid UTF-8 in subtitle stream");
    line_.resize(0);  // keeps the buffer's capacity for the next line
    return parser_.append(*line);
}
