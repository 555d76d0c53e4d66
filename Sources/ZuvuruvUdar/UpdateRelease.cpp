#include "ZuvuruvUdar/UpdateRelease.h"

#include "ZuvuruvUdar/AppVersion.h"
#include "ZuvuruvUdar/BuildPlatform.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/JSONValue.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/StrictJson.h"
#include "ZuvuruvUdar/UnicodeText.h"
#include "ZuvuruvUdar/UpdateConfiguration.h"

#include <QChar>

namespace {

constexpr qsizetype maximumNotes = 8000;
constexpr qsizetype maximumPublishedAt = 80;
constexpr qsizetype maximumFileName = 4096;
constexpr std::size_t maximumNoteEntries = 64;

const QString zhCN = QStringLiteral("zh-CN");
const QString enUS = QStringLiteral("en-US");

// Control characters other than tab, line feed and carriage return.
bool forbiddenControl(char16_t unit) {
    return unit <= 8 || unit == 11 || unit == 12 || (unit >= 14 && unit <= 31) || unit == 127;
}

// One text member: absent or null is "", another type than a string, more than `maximum` characters
// (before trimming) or a forbidden control character fails with invalidResponse.
QString bounded(const JSONValue* member, qsizetype maximum) {
    if (member == nullptr || member->isNull()) return {};
    if (member->kind() != JSONValue::Kind::string) throw CommerceError::invalidResponse();
    const QString text = *member->text();
    if (graphemeCount(text) > maximum) throw CommerceError::invalidResponse();
    for (QChar character : text) {
        if (forbiddenControl(character.unicode())) throw CommerceError::invalidResponse();
    }
    return trimmedWhiteSpace(text);
}

// A string, or an integer as its decimal text; absent for other types.
std::optional<QString> identifierText(const JSONValue* member) {
    if (member == nullptr) return std::nullopt;
    if (member->kind() != JSONValue::Kind::string && member->kind() != JSONValue::Kind::integer)
        return std::nullopt;
    return member->text();
}

// The decoded notes list, or absent when the text is not an array of objects (nesting deeper than the
// strict reader allows included).
std::optional<JSONArray> notesList(const QString& text) {
    try {
        const JSONValue value = JSONValue::fromJson(parseJsonStrict(text.toUtf8()));
        std::optional<JSONArray> entries = value.array();
        if (!entries) return std::nullopt;
        for (const JSONValue& entry : *entries) {
            if (entry.kind() != JSONValue::Kind::object) return std::nullopt;
        }
        return entries;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::map<QString, QString> notesByLanguage(QString text) {
    if (text.startsWith(u'{') && text.endsWith(u']')) text.prepend(u'[');
    std::map<QString, QString> notes;
    const std::optional<JSONArray> entries = notesList(text);
    if (!entries || entries->size() > maximumNoteEntries) return notes;
    for (const JSONValue& entry : *entries) {
        const JSONObject object = *entry.object();
        const std::optional<QString> language = identifierText(object.value(QStringLiteral("lan")));
        if (!language || (*language != zhCN && *language != enUS)) continue;
        QString content;
        try {
            content = bounded(object.value(QStringLiteral("content")), maximumNotes);
        } catch (const CommerceError&) {
            continue;
        }
        if (content.isEmpty() || notes.count(*language) != 0) continue;
        notes.emplace(*language, content);
    }
    return notes;
}

bool hasControlOrFormatCharacter(const QString& text) {
    for (const char32_t codePoint : text.toUcs4()) {
        const QChar::Category category = QChar::category(codePoint);
        if (category == QChar::Other_Control || category == QChar::Other_Format) return true;
    }
    return false;
}

QUrl downloadAddress(const QString& fileName, const UpdateConfiguration& configuration) {
    const CommerceError refused = CommerceError::message(L10n::t(QStringLiteral("ui.6d99a9d6f33eb57c")));
    if (hasControlOrFormatCharacter(fileName)) throw refused;
    QString text = fileName;
    text.replace(u' ', QStringLiteral("%20"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !configuration.allowsDownload(text)) throw refused;
    return url;
}

const JSONValue* notesMember(const JSONObject& record) {
    const JSONValue* description = record.value(QStringLiteral("description"));
    if (description != nullptr && !description->isNull()) return description;
    return record.value(QStringLiteral("remark"));
}

}  // namespace

UpdateRelease UpdateRelease::parse(const JSONValue& record, const QString& current,
                                   const UpdateConfiguration& configuration,
                                   const std::function<void(const QString&)>& console) {
    configuration.validate();
    const std::optional<AppVersion> running = AppVersion::parse(current);
    if (!running) throw CommerceError::invalidConfiguration();

    UpdateRelease release{UpdateDisplay(current), std::nullopt};
    if (record.isNull()) {
        release.display.state = UpdateDisplay::State::notPublished;
        return release;
    }
    if (record.kind() != JSONValue::Kind::object) throw CommerceError::invalidResponse();
    const JSONObject object = *record.object();

    if (identifierText(object.value(QStringLiteral("type"))) != configuration.productType)
        throw CommerceError::invalidResponse();
    if (object.contains(QStringLiteral("bundleIdentifier")) &&
        identifierText(object.value(QStringLiteral("bundleIdentifier"))) != configuration.bundleIdentifier)
        throw CommerceError::invalidResponse();
    if (object.contains(QStringLiteral("architecture"))) {
        // A release for another processor is never offered here.
        const QString architecture = identifierText(object.value(QStringLiteral("architecture"))).value_or(QString());
        if (architecture != u"universal" && architecture != BuildPlatform::architecture())
            throw CommerceError::invalidResponse();
    }
    const std::optional<QString> versionText = identifierText(object.value(QStringLiteral("versionNo")));
    const std::optional<AppVersion> latest = versionText ? AppVersion::parse(*versionText) : std::nullopt;
    if (!latest) throw CommerceError::invalidResponse();
    release.display.latestVersion = *versionText;

    const QString notes = bounded(notesMember(object), maximumNotes);
    if (notes.startsWith(u'[') || notes.startsWith(u'{')) {
        release.display.releaseNotesByLanguage = notesByLanguage(notes);
        if (release.display.releaseNotesByLanguage.empty())
            console(QStringLiteral("[Update] release_notes_unavailable format=json"));
    } else {
        release.display.releaseNotes = notes;
    }

    release.display.publishedAt = bounded(object.value(QStringLiteral("addTime")), maximumPublishedAt);
    release.display.state = *running < *latest ? UpdateDisplay::State::available : UpdateDisplay::State::upToDate;

    const QString fileName = bounded(object.value(QStringLiteral("fileName")), maximumFileName);
    if (!fileName.isEmpty()) release.downloadURL = downloadAddress(fileName, configuration);
    release.display.canDownload = release.display.state == UpdateDisplay::State::available && release.downloadURL;
    return release;
}
