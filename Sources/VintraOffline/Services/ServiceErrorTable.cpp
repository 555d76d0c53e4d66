#include "Services/ServiceErrorTable.h"

#include <QRegularExpression>

#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/StrictJson.h"
#include "ZuvuruvUdar/UnicodeText.h"

namespace {

// A reply member read as text: a string, or an integer's decimal text.
std::optional<QString> memberText(const JSONObject& object, const char* key) {
    const JSONValue* member = object.value(QString::fromLatin1(key));
    if (!member) return std::nullopt;
    if (member->kind() != JSONValue::Kind::string && member->kind() != JSONValue::Kind::integer) return std::nullopt;
    return member->text();
}

}  // namespace

bool ServiceErrorTable::validEntry(const QString& code, const QString& text) {
    static const QRegularExpression codeRule(QStringLiteral("\\A[A-Za-z0-9_-]{1,64}\\z"));
    if (!codeRule.match(code).hasMatch()) return false;
    if (isBlank(text) || graphemeCount(text) > maximumTextCharacters) return false;
    for (const QChar unit : text)
        if (unit.unicode() < 0x20 || unit.unicode() == 0x7F) return false;
    return true;
}

ServiceErrorTable::Fetched ServiceErrorTable::fromReply(const JSONValue& payload) {
    const std::optional<JSONArray> items = payload.array();
    if (!items || static_cast<qsizetype>(items->size()) > maximumEntries) throw CommerceError::invalidResponse();
    Fetched fetched;
    for (const JSONValue& item : *items) {
        const std::optional<JSONObject> object = item.object();
        if (!object || object->isEmpty()) throw CommerceError::invalidResponse();
        const std::optional<QString> code = memberText(*object, "msgId");
        const std::optional<QString> text = memberText(*object, "msgContent");
        if (!code || !text || !validEntry(*code, *text)) throw CommerceError::invalidResponse();
        if (fetched.messages.count(*code)) {
            ++fetched.duplicates;
            continue;
        }
        fetched.messages.emplace(*code, trimmedWhiteSpace(*text));
    }
    return fetched;
}

QByteArray ServiceErrorTable::encodeSaved(const Saved& saved) {
    nlohmann::json messages = nlohmann::json::object();
    for (const auto& [code, text] : saved.messages) messages[code.toStdString()] = text.toStdString();
    return encodeJsonStrict({{"version", 1},
                             {"language", saved.language.toStdString()},
                             {"fetchedAt", saved.fetchedAt},
                             {"messages", std::move(messages)}});
}

std::optional<ServiceErrorTable::Saved> ServiceErrorTable::decodeSaved(const QByteArray& bytes,
                                                                       const QString& language,
                                                                       std::int64_t nowWallMs) {
    try {
        const JSONObject document = JSONObject::decode(bytes);
        const JSONValue* version = document.value(QStringLiteral("version"));
        const JSONValue* savedLanguage = document.value(QStringLiteral("language"));
        const JSONValue* fetchedAt = document.value(QStringLiteral("fetchedAt"));
        const JSONValue* messages = document.value(QStringLiteral("messages"));
        if (!version || !savedLanguage || !fetchedAt || !messages) return std::nullopt;
        if (version->kind() != JSONValue::Kind::integer || version->int64() != 1) return std::nullopt;
        if (savedLanguage->kind() != JSONValue::Kind::string || savedLanguage->text() != language) return std::nullopt;
        if (fetchedAt->kind() != JSONValue::Kind::integer) return std::nullopt;
        const std::int64_t at = *fetchedAt->int64();
        if (at <= 0 || at > nowWallMs + 60000) return std::nullopt;
        const std::optional<JSONObject> table = messages->object();
        if (!table || table->size() > maximumEntries) return std::nullopt;
        Saved saved{language, at, {}};
        for (const auto& [code, value] : *table) {
            if (value.kind() != JSONValue::Kind::string) return std::nullopt;
            const QString text = *value.text();
            if (!validEntry(code, text)) return std::nullopt;
            saved.messages.emplace(code, text);
        }
        return saved;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
