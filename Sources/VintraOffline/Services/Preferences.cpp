#include "Services/Preferences.h"

#include <QFileInfo>

#include "ZuvuruvUdar/BoundedFileRead.h"
#include "ZuvuruvUdar/ExecutableDirectory.h"
#include "ZuvuruvUdar/StrictJson.h"
#include "ZuvuruvUdar/UnicodeText.h"

namespace {

// Far above any real settings file, small enough that a wrong file in its place costs nothing.
constexpr qint64 maximumFileBytes = 1 << 20;

bool isExecutableFile(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

CaptionDisplayContent captionDisplayContentFromJson(const nlohmann::json& value, const std::string& path) {
    const QString raw = jsonToString(value, path);
    const std::optional<CaptionDisplayContent> content = captionDisplayContentFromRawValue(raw);
    if (!content)
        throw JsonDecodeError(path, "unknown caption display content \"" + raw.toStdString() + "\"");
    return *content;
}

}  // namespace

// CaptionTextColor ---------------------------------------------------------------------------------------

nlohmann::json CaptionTextColor::toJson() const {
    return {{"red", jsonFromDouble(red)}, {"green", jsonFromDouble(green)}, {"blue", jsonFromDouble(blue)}};
}

CaptionTextColor CaptionTextColor::fromJson(const nlohmann::json& value, const std::string& path) {
    const JsonObjectReader reader(value, path);
    return {reader.number("red"), reader.number("green"), reader.number("blue")};
}

// CaptionDisplayContent ----------------------------------------------------------------------------------

const QList<CaptionDisplayContent>& allCaptionDisplayContents() {
    static const QList<CaptionDisplayContent> all = {
        CaptionDisplayContent::bilingual, CaptionDisplayContent::source, CaptionDisplayContent::translation};
    return all;
}

QString captionDisplayContentRawValue(CaptionDisplayContent content) {
    switch (content) {
        case CaptionDisplayContent::bilingual:
            return QStringLiteral("bilingual");
        case CaptionDisplayContent::source:
            return QStringLiteral("source");
        case CaptionDisplayContent::translation:
            return QStringLiteral("translation");
    }
    return {};
}

std::optional<CaptionDisplayContent> captionDisplayContentFromRawValue(QStringView raw) {
    for (CaptionDisplayContent content : allCaptionDisplayContents()) {
        if (raw == captionDisplayContentRawValue(content)) return content;
    }
    return std::nullopt;
}

// Preferences --------------------------------------------------------------------------------------------

Preferences::Preferences() : pythonPath(defaultPython()), speechExecutable(defaultSpeechExecutable()) {}

std::optional<QString> Preferences::bundleResources() {
    const QString resources = executableDirectory() + QStringLiteral("/Resources");
    if (!QFileInfo(resources).isDir()) return std::nullopt;
    return resources;
}

std::optional<QString> Preferences::projectRoot() {
#if VINTRA_DEVELOPER_BUILD
    return QStringLiteral(VINTRA_PROJECT_ROOT);
#else
    return std::nullopt;
#endif
}

QString Preferences::defaultPython() {
    return pythonIn(bundleResources(), projectRoot());
}

QString Preferences::pythonIn(const std::optional<QString>& resources,
                              const std::optional<QString>& project) {
    QStringList candidates;
    if (resources) candidates.append(*resources + QStringLiteral("/runtimes/python/bin/python3"));
    if (project) candidates.append(*project + QStringLiteral("/.venv-inference/bin/python"));
    candidates.append(QStringLiteral("/opt/homebrew/bin/python3"));
    candidates.append(QStringLiteral("/usr/bin/python3"));
    for (const QString& candidate : candidates) {
        if (isExecutableFile(candidate)) return candidate;
    }
    return QStringLiteral("/usr/bin/python3");
}

QString Preferences::defaultSpeechExecutable() {
    return speechExecutableIn(bundleResources(), projectRoot());
}

QString Preferences::speechExecutableIn(const std::optional<QString>& resources,
                                        const std::optional<QString>& project) {
    if (resources && QFileInfo::exists(*resources + QStringLiteral("/runtimes"))) {
        const QString bundled = *resources + QStringLiteral("/runtimes/speech/bin/speech-engine");
        return isExecutableFile(bundled) ? bundled : QString();
    }
    if (!project) return {};
    for (const QString& candidate : {*project + QStringLiteral("/runtimes/speech/bin/speech-engine"),
                                     *project + QStringLiteral("/Runtime/speech/bin/korvel")}) {
        if (isExecutableFile(candidate)) return candidate;
    }
    return {};
}

nlohmann::json Preferences::toJson() const {
    nlohmann::json json = nlohmann::json::object();
    if (interfaceLanguage) json["interfaceLanguage"] = interfaceLanguageToJson(*interfaceLanguage);
    json["audioSource"] = audioSourceToJson(audioSource);
    if (lastSourceLanguage) json["lastSourceLanguage"] = lectureLanguageToJson(*lastSourceLanguage);
    if (lastTargetLanguage) json["lastTargetLanguage"] = lectureLanguageToJson(*lastTargetLanguage);
    json["retainAudio"] = retainAudio;
    json["silenceThreshold"] = jsonFromDouble(silenceThreshold);
    json["backendURL"] = jsonFromString(backendURL);
    json["pythonPath"] = jsonFromString(pythonPath);
    json["modelPath"] = jsonFromString(modelPath);
    json["companionModelPath"] = jsonFromString(companionModelPath);
    json["partialTranslationModelPath"] = jsonFromString(partialTranslationModelPath);
    json["realtimeEnabled"] = realtimeEnabled;
    json["realtimeModelPath"] = jsonFromString(realtimeModelPath);
    json["speechExecutable"] = jsonFromString(speechExecutable);
    json["resumeConnection"] = resumeConnection;
    json["hasConnectedBefore"] = hasConnectedBefore;
    json["lastConnectionWasManaged"] = lastConnectionWasManaged;
    json["captionFontSize"] = jsonFromDouble(captionFontSize);
    if (captionTextColor) json["captionTextColor"] = captionTextColor->toJson();
    if (captionBackgroundOpacity)
        json["captionBackgroundOpacity"] = jsonFromDouble(*captionBackgroundOpacity);
    if (captionDisplayContent) {
        json["captionDisplayContent"] = jsonFromString(captionDisplayContentRawValue(*captionDisplayContent));
    }
    json["engine"] = jsonFromString(engine);
    json["useLicensedModels"] = useLicensedModels;
    json["automaticUpdateChecks"] = automaticUpdateChecks;
    if (lastUpdateCheck) json["lastUpdateCheck"] = jsonFromInstant(*lastUpdateCheck);
    json["acceleration"] = jsonFromString(acceleration);
    return json;
}

QByteArray Preferences::encode() const {
    return encodeJsonStrict(toJson());
}

Preferences Preferences::fromJson(const nlohmann::json& value) {
    const JsonObjectReader reader(value, "");
    Preferences preferences;
    preferences.interfaceLanguage = reader.decodeOptional("interfaceLanguage", interfaceLanguageFromJson);
    preferences.audioSource = reader.decode("audioSource", audioSourceFromJson);
    preferences.lastSourceLanguage = reader.decodeOptional("lastSourceLanguage", lectureLanguageFromJson);
    preferences.lastTargetLanguage = reader.decodeOptional("lastTargetLanguage", lectureLanguageFromJson);
    preferences.retainAudio = reader.boolean("retainAudio");
    preferences.silenceThreshold = reader.number("silenceThreshold");
    preferences.backendURL = reader.string("backendURL");
    preferences.pythonPath = reader.string("pythonPath");
    preferences.modelPath = reader.string("modelPath");
    preferences.companionModelPath = reader.string("companionModelPath");
    preferences.partialTranslationModelPath = reader.string("partialTranslationModelPath");
    preferences.realtimeEnabled = reader.boolean("realtimeEnabled");
    preferences.realtimeModelPath = reader.string("realtimeModelPath");
    preferences.speechExecutable = reader.string("speechExecutable");
    preferences.resumeConnection = reader.boolean("resumeConnection");
    preferences.hasConnectedBefore = reader.boolean("hasConnectedBefore");
    preferences.lastConnectionWasManaged = reader.boolean("lastConnectionWasManaged");
    preferences.captionFontSize = reader.number("captionFontSize");
    preferences.captionTextColor = reader.decodeOptional("captionTextColor", CaptionTextColor::fromJson);
    preferences.captionBackgroundOpacity = reader.optionalNumber("captionBackgroundOpacity");
    preferences.captionDisplayContent =
        reader.decodeOptional("captionDisplayContent", captionDisplayContentFromJson);
    preferences.engine = reader.string("engine");
    preferences.useLicensedModels = reader.boolean("useLicensedModels");
    preferences.automaticUpdateChecks = reader.boolean("automaticUpdateChecks");
    preferences.lastUpdateCheck = reader.optionalInstant("lastUpdateCheck");
    preferences.acceleration = reader.string("acceleration");
    return preferences;
}

Preferences Preferences::decode(const QByteArray& bytes) {
    return fromJson(parseJsonStrict(bytes));
}

PreferencesFileRead Preferences::readFile(const QString& path) {
    QByteArray bytes;
    try {
        bytes = readFileBounded(path, maximumFileBytes);
    } catch (const std::exception&) {
        return {};
    }
    try {
        return {decode(bytes), std::nullopt};
    } catch (const std::exception&) {
        return {std::nullopt, bytes};
    }
}

bool operator==(const Preferences& a, const Preferences& b) {
    return a.interfaceLanguage == b.interfaceLanguage && a.audioSource == b.audioSource &&
           a.lastSourceLanguage == b.lastSourceLanguage && a.lastTargetLanguage == b.lastTargetLanguage &&
           a.retainAudio == b.retainAudio && a.silenceThreshold == b.silenceThreshold &&
           canonicallyEqual(a.backendURL, b.backendURL) && canonicallyEqual(a.pythonPath, b.pythonPath) &&
           canonicallyEqual(a.modelPath, b.modelPath) &&
           canonicallyEqual(a.companionModelPath, b.companionModelPath) &&
           canonicallyEqual(a.partialTranslationModelPath, b.partialTranslationModelPath) &&
           a.realtimeEnabled == b.realtimeEnabled &&
           canonicallyEqual(a.realtimeModelPath, b.realtimeModelPath) &&
           canonicallyEqual(a.speechExecutable, b.speechExecutable) &&
           a.resumeConnection == b.resumeConnection && a.hasConnectedBefore == b.hasConnectedBefore &&
           a.lastConnectionWasManaged == b.lastConnectionWasManaged &&
           a.captionFontSize == b.captionFontSize && a.captionTextColor == b.captionTextColor &&
           a.captionBackgroundOpacity == b.captionBackgroundOpacity &&
           a.captionDisplayContent == b.captionDisplayContent && canonicallyEqual(a.engine, b.engine) &&
           a.useLicensedModels == b.useLicensedModels && a.automaticUpdateChecks == b.automaticUpdateChecks &&
           a.lastUpdateCheck == b.lastUpdateCheck && canonicallyEqual(a.acceleration, b.acceleration);
}
