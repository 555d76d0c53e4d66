#pragma once
// The service's error texts of one language: the entry rule shared by fetched and cached tables, the
// fetched reply's items and the cache file's document {"version": 1, "language", "fetchedAt",
// "messages"}.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>

#include "ZuvuruvUdar/JSONValue.h"

struct ServiceErrorTable {
    static constexpr qsizetype maximumEntries = 10000;
    static constexpr qsizetype maximumTextCharacters = 1000;
    static constexpr qint64 maximumFileBytes = 2097152;

    std::map<QString, QString> messages;  // code -> text

    // The code is 1 to 64 of [A-Za-z0-9_-]; the text is not blank, has at most 1000 characters and no
    // control character (below U+0020, or U+007F) anywhere.
    static bool validEntry(const QString& code, const QString& text);

    struct Fetched {
        std::map<QString, QString> messages;
        qsizetype duplicates = 0;  // later items of a code already taken
    };
    // The payload of "/gateway/getErrorCode": an array of at most 10,000 non-empty objects with "msgId"
    // and "msgContent" (strings or integers) forming valid entries; the first item of a code wins and
    // texts are trimmed. Anything else throws CommerceError::invalidResponse.
    static Fetched fromReply(const JSONValue& payload);

    struct Saved {
        QString language;
        std::int64_t fetchedAt = 0;  // wall ms since 1970
        std::map<QString, QString> messages;
    };
    // Compact JSON of the saved document; throws JsonEncodeError.
    static QByteArray encodeSaved(const Saved& saved);
    // The cached table when the document is one of `language`, saved after 0 and at most a minute after
    // `nowWallMs`, with at most 10,000 valid entries; else none (nothing is reported).
    static std::optional<Saved> decodeSaved(const QByteArray& bytes, const QString& language, std::int64_t nowWallMs);
};
