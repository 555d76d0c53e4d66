#pragma once
// The user's settings: one value record that the application model holds for the whole run, read once
// from "preferences.json" in the data directory and written back whole after each change.
//
// JSON form: one compact object whose member names are the field names. Every non-optional field is
// required on reading (present, not null, of its JSON type; an integer is accepted for a double); an
// optional field reads as absent when missing or null and is left out while absent. Members of other
// names are ignored; no value is range-checked. Encoding refuses NaN and infinities.
#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "ZuvuruvUdar/AudioSource.h"
#include "ZuvuruvUdar/Instant.h"
#include "ZuvuruvUdar/InterfaceLanguage.h"
#include "ZuvuruvUdar/LectureLanguage.h"

// The caption colour as sRGB components (normally 0 to 1; no range is enforced).
struct CaptionTextColor {
    double red = 0;
    double green = 0;
    double blue = 0;

    nlohmann::json toJson() const;  // throws JsonEncodeError for a non-finite component
    static CaptionTextColor fromJson(const nlohmann::json& value, const std::string& path);
    friend bool operator==(const CaptionTextColor&, const CaptionTextColor&) = default;
};

// What the subtitle window shows. Raw values are the case names.
enum class CaptionDisplayContent { bilingual, source, translation };

const QList<CaptionDisplayContent>& allCaptionDisplayContents();
QString captionDisplayContentRawValue(CaptionDisplayContent content);
// Exactly the three raw values, case-sensitive.
std::optional<CaptionDisplayContent> captionDisplayContentFromRawValue(QStringView raw);

struct PreferencesFileRead;

struct Preferences {
    std::optional<InterfaceLanguage> interfaceLanguage;  // absent: follow the system
    AudioSource audioSource = AudioSource::microphone;
    std::optional<LectureLanguage> lastSourceLanguage;
    std::optional<LectureLanguage> lastTargetLanguage;
    bool retainAudio = true;
    double silenceThreshold = 0.008;
    QString backendURL = QStringLiteral("http://127.0.0.1:8765");
    QString pythonPath;  // defaultPython()
    QString modelPath;
    QString companionModelPath;
    QString partialTranslationModelPath;
    bool realtimeEnabled = true;
    QString realtimeModelPath;
    QString speechExecutable;  // defaultSpeechExecutable()
    bool resumeConnection = true;
    bool hasConnectedBefore = false;
    bool lastConnectionWasManaged = false;
    double captionFontSize = 20;
    std::optional<CaptionTextColor> captionTextColor;
    std::optional<double> captionBackgroundOpacity;  // absent: 0.95
    std::optional<CaptionDisplayContent> captionDisplayContent;
    QString engine = QStringLiteral("auto");
    bool useLicensedModels = true;
    bool automaticUpdateChecks = true;
    std::optional<Instant> lastUpdateCheck;
    QString acceleration = QStringLiteral("auto");

    // Every default; computes the two default paths afresh (a few file-system probes).
    Preferences();

    // The first executable of "<resources>/runtimes/python/bin/python3", (developer builds only)
    // "<project root>/.venv-inference/bin/python", "/opt/homebrew/bin/python3", "/usr/bin/python3";
    // "/usr/bin/python3" when none is.
    static QString defaultPython();
    // The same lookup with the two folders given (tests give their own).
    static QString pythonIn(const std::optional<QString>& resources, const std::optional<QString>& project);
    // speechExecutableIn(bundle resources, project root).
    static QString defaultSpeechExecutable();
    // With "runtimes" in the resources: "<resources>/runtimes/speech/bin/speech-engine" if executable,
    // else "" (the bundle is authoritative). Otherwise the first executable of
    // "<project>/runtimes/speech/bin/speech-engine" and "<project>/Runtime/speech/bin/korvel", else "".
    static QString speechExecutableIn(const std::optional<QString>& resources,
                                      const std::optional<QString>& project);

    // The application bundle's resource folder, when it has one.
    static std::optional<QString> bundleResources();
    // The source tree the program was built from, in developer builds only.
    static std::optional<QString> projectRoot();

    nlohmann::json toJson() const;  // throws JsonEncodeError for NaN or an infinity
    QByteArray encode() const;      // compact UTF-8 JSON
    // Throws JsonDecodeError (with the member path) when a required member is missing, null or of the
    // wrong type, or an enumeration value is unknown. An unknown interface language reads as `system`.
    static Preferences fromJson(const nlohmann::json& value);
    static Preferences decode(const QByteArray& bytes);

    // Reads "preferences.json" (bounded): the record when the file decoded; otherwise the defaults stand,
    // and the bytes of a file that was read but did not decode are handed back, to be kept aside with
    // RejectedPreferencesCopy before the first save replaces them. A missing or unreadable file gives
    // neither.
    static PreferencesFileRead readFile(const QString& path);

    // All fields equal: doubles by value (NaN is unequal to itself), texts by canonical equivalence.
    friend bool operator==(const Preferences& a, const Preferences& b);
};

struct PreferencesFileRead {
    std::optional<Preferences> preferences;
    std::optional<QByteArray> rejectedBytes;
};
