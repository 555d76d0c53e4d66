// ctest-label: core
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <limits>

#include "Services/Preferences.h"
#include "ZuvuruvUdar/StrictJson.h"

namespace {

// A record with every required member and none of the optional ones, as a file would hold it.
nlohmann::json requiredOnly() {
    nlohmann::json json = Preferences().toJson();
    for (const char* optional :
         {"interfaceLanguage", "lastSourceLanguage", "lastTargetLanguage", "captionTextColor",
          "captionBackgroundOpacity", "captionDisplayContent", "lastUpdateCheck"}) {
        json.erase(optional);
    }
    return json;
}

bool decodes(const std::function<void(nlohmann::json&)>& change) {
    nlohmann::json json = requiredOnly();
    change(json);
    try {
        Preferences::fromJson(json);
        return true;
    } catch (const JsonDecodeError&) {
        return false;
    }
}

void makeExecutable(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace

TEST(PreferencesTest, DefaultsAndTheLicensedModelsField) {
    const Preferences preferences;
    EXPECT_EQ(preferences.audioSource, AudioSource::microphone);
    EXPECT_EQ(preferences.backendURL, QStringLiteral("http://127.0.0.1:8765"));
    EXPECT_TRUE(preferences.useLicensedModels);
    EXPECT_TRUE(preferences.retainAudio);
    EXPECT_EQ(preferences.silenceThreshold, 0.008);
    EXPECT_EQ(preferences.captionFontSize, 20);
    EXPECT_EQ(preferences.engine, QStringLiteral("auto"));
    EXPECT_EQ(preferences.acceleration, QStringLiteral("auto"));
    EXPECT_FALSE(preferences.pythonPath.isEmpty());
    // 19 required members, useLicensedModels among them, and 7 optional ones.
    EXPECT_EQ(requiredOnly().size(), 19u);
    EXPECT_TRUE(requiredOnly().contains("useLicensedModels"));
}

TEST(PreferencesTest, StrictDecoding) {
    EXPECT_TRUE(decodes([](nlohmann::json&) {}));
    EXPECT_FALSE(decodes([](nlohmann::json& j) { j = nlohmann::json::object(); }));
    EXPECT_FALSE(decodes([](nlohmann::json& j) { j = nlohmann::json::array(); }));
    const nlohmann::json required = requiredOnly();
    for (const auto& [key, value] : required.items()) {
        EXPECT_FALSE(decodes([&](nlohmann::json& j) { j.erase(key); })) << "missing " << key;
        EXPECT_FALSE(decodes([&](nlohmann::json& j) { j[key] = nullptr; })) << "null " << key;
        EXPECT_FALSE(decodes([&](nlohmann::json& j) { j[key] = nlohmann::json::array(); }))
            << "wrong type " << key;
    }
    EXPECT_FALSE(decodes([](nlohmann::json& j) { j["captionFontSize"] = "20"; }));
    EXPECT_FALSE(decodes([](nlohmann::json& j) { j["retainAudio"] = 1; }));
    EXPECT_FALSE(decodes([](nlohmann::json& j) { j["audioSource"] = "Microphone"; }));
    EXPECT_FALSE(decodes([](nlohmann::json& j) { j["captionDisplayContent"] = "both"; }));
    EXPECT_FALSE(decodes([](nlohmann::json& j) { j["captionTextColor"] = {{"red", 1}, {"green", 1}}; }));
    EXPECT_FALSE(decodes([](nlohmann::json& j) { j["lastSourceLanguage"] = "Klingon"; }));
    EXPECT_FALSE(decodes([](nlohmann::json& j) { j["lastUpdateCheck"] = "yesterday"; }));
    EXPECT_TRUE(decodes([](nlohmann::json& j) { j["captionBackgroundOpacity"] = nullptr; }));
    EXPECT_TRUE(decodes([](nlohmann::json& j) { j["somethingElse"] = {1, 2}; }));
}

TEST(PreferencesTest, DecodedValues) {
    nlohmann::json json = requiredOnly();
    json["silenceThreshold"] = 1;
    json["captionFontSize"] = 5;
    json["captionBackgroundOpacity"] = 3;
    json["interfaceLanguage"] = "tlh";
    json["captionDisplayContent"] = "translation";
    json["useLicensedModels"] = false;
    const Preferences preferences = Preferences::fromJson(json);
    EXPECT_EQ(preferences.silenceThreshold, 1.0);
    EXPECT_EQ(preferences.captionFontSize, 5);  // no range check
    EXPECT_EQ(preferences.captionBackgroundOpacity, 3.0);
    EXPECT_EQ(preferences.interfaceLanguage, InterfaceLanguage::system);
    EXPECT_EQ(preferences.captionDisplayContent, CaptionDisplayContent::translation);
    EXPECT_FALSE(preferences.useLicensedModels);

    const Preferences plain = Preferences::fromJson(requiredOnly());
    EXPECT_FALSE(plain.interfaceLanguage || plain.lastSourceLanguage || plain.lastTargetLanguage ||
                 plain.captionTextColor || plain.captionBackgroundOpacity || plain.captionDisplayContent ||
                 plain.lastUpdateCheck);
}

TEST(PreferencesTest, RoundTripAndAbsentOptionals) {
    Preferences preferences;
    EXPECT_FALSE(preferences.toJson().contains("captionTextColor"));
    EXPECT_EQ(Preferences::decode(preferences.encode()), preferences);

    preferences.interfaceLanguage = InterfaceLanguage::arabic;
    preferences.lastSourceLanguage = LectureLanguage::English;
    preferences.captionTextColor = CaptionTextColor{0.25, 0.5, 1};
    preferences.captionBackgroundOpacity = 0.7;
    preferences.captionDisplayContent = CaptionDisplayContent::source;
    preferences.lastUpdateCheck = Instant{789012345.678};
    preferences.modelPath = QStringLiteral("/models/模型/a b");
    const QByteArray bytes = preferences.encode();
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_FALSE(bytes.contains("null"));
    EXPECT_EQ(Preferences::decode(bytes), preferences);
}

TEST(PreferencesTest, EqualityAndNonFiniteNumbers) {
    Preferences a;
    Preferences b = a;
    EXPECT_EQ(a, b);
    b.modelPath = QStringLiteral("e\u0301");
    a.modelPath = QStringLiteral("é");
    EXPECT_EQ(a, b);
    b.captionBackgroundOpacity = 0.5;
    EXPECT_NE(a, b);

    Preferences nan;
    nan.silenceThreshold = std::nan("");
    EXPECT_NE(nan, nan);
    EXPECT_THROW(nan.encode(), JsonEncodeError);
    Preferences infinite;
    infinite.captionTextColor = CaptionTextColor{std::numeric_limits<double>::infinity(), 0, 0};
    EXPECT_THROW(infinite.encode(), JsonEncodeError);
}

TEST(PreferencesTest, CaptionDisplayContentRawValues) {
    EXPECT_EQ(allCaptionDisplayContents().size(), 3);
    for (CaptionDisplayContent content : allCaptionDisplayContents()) {
        EXPECT_EQ(captionDisplayContentFromRawValue(captionDisplayContentRawValue(content)), content);
    }
    EXPECT_EQ(captionDisplayContentFromRawValue(u"Bilingual"), std::nullopt);
}

TEST(PreferencesTest, SpeechExecutableLookup) {
    QTemporaryDir root;
    const QString resources = root.filePath(QStringLiteral("Resources"));
    const QString project = root.filePath(QStringLiteral("project"));
    QDir().mkpath(resources);

    EXPECT_EQ(Preferences::speechExecutableIn(std::nullopt, std::nullopt), QString());
    EXPECT_EQ(Preferences::speechExecutableIn(resources, project), QString());

    makeExecutable(project + QStringLiteral("/Runtime/speech/bin/korvel"));
    EXPECT_EQ(Preferences::speechExecutableIn(resources, project),
              project + QStringLiteral("/Runtime/speech/bin/korvel"));
    EXPECT_EQ(Preferences::speechExecutableIn(std::nullopt, project),
              project + QStringLiteral("/Runtime/speech/bin/korvel"));
    makeExecutable(project + QStringLiteral("/runtimes/speech/bin/speech-engine"));
    EXPECT_EQ(Preferences::speechExecutableIn(std::nullopt, project),
              project + QStringLiteral("/runtimes/speech/bin/speech-engine"));
    // Without a project root (a release build) nothing under it is considered.
    EXPECT_EQ(Preferences::speechExecutableIn(std::nullopt, std::nullopt), QString());

    // A bundle that carries runtimes is authoritative, even without an executable engine.
    QDir().mkpath(resources + QStringLiteral("/runtimes"));
    EXPECT_EQ(Preferences::speechExecutableIn(resources, project), QString());
    makeExecutable(resources + QStringLiteral("/runtimes/speech/bin/speech-engine"));
    EXPECT_EQ(Preferences::speechExecutableIn(resources, project),
              resources + QStringLiteral("/runtimes/speech/bin/speech-engine"));
}

TEST(PreferencesTest, PythonLookup) {
    QTemporaryDir root;
    const QString resources = root.filePath(QStringLiteral("Resources"));
    const QString project = root.filePath(QStringLiteral("project"));
    EXPECT_EQ(Preferences::pythonIn(std::nullopt, std::nullopt), QStringLiteral("/usr/bin/python3"));
    EXPECT_EQ(Preferences::pythonIn(resources, project), QStringLiteral("/usr/bin/python3"));
    makeExecutable(project + QStringLiteral("/.venv-inference/bin/python"));
    EXPECT_EQ(Preferences::pythonIn(resources, project),
              project + QStringLiteral("/.venv-inference/bin/python"));
    EXPECT_EQ(Preferences::pythonIn(resources, std::nullopt), QStringLiteral("/usr/bin/python3"));
    makeExecutable(resources + QStringLiteral("/runtimes/python/bin/python3"));
    EXPECT_EQ(Preferences::pythonIn(resources, project),
              resources + QStringLiteral("/runtimes/python/bin/python3"));
    // A file that is not executable is no candidate.
    QFile::setPermissions(resources + QStringLiteral("/runtimes/python/bin/python3"), QFile::ReadOwner);
    EXPECT_EQ(Preferences::pythonIn(resources, project),
              project + QStringLiteral("/.venv-inference/bin/python"));
}

TEST(PreferencesTest, ProjectRootOnlyInDeveloperBuilds) {
#if VINTRA_DEVELOPER_BUILD
    EXPECT_EQ(Preferences::projectRoot(), QStringLiteral(VINTRA_PROJECT_ROOT));
#else
    EXPECT_EQ(Preferences::projectRoot(), std::nullopt);
#endif
}

TEST(PreferencesTest, ReadFileHandsBackOnlyRejectedBytes) {
    QTemporaryDir data;
    const QString path = data.filePath(QStringLiteral("preferences.json"));
    auto write = [&](const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };

    PreferencesFileRead missing = Preferences::readFile(path);
    EXPECT_FALSE(missing.preferences || missing.rejectedBytes);

    Preferences stored;
    stored.captionFontSize = 31;
    write(stored.encode());
    PreferencesFileRead good = Preferences::readFile(path);
    ASSERT_TRUE(good.preferences.has_value());
    EXPECT_EQ(*good.preferences, stored);
    EXPECT_FALSE(good.rejectedBytes);

    for (const QByteArray& bad :
         {QByteArray("{}"), QByteArray("{\"retainAudio\": tru"), QByteArray("\xff\xfe")}) {
        write(bad);
        PreferencesFileRead rejected = Preferences::readFile(path);
        EXPECT_FALSE(rejected.preferences);
        EXPECT_EQ(rejected.rejectedBytes, bad);
    }

    // A directory in the file's place cannot be read: nothing to keep.
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path));
    PreferencesFileRead unreadable = Preferences::readFile(path);
    EXPECT_FALSE(unreadable.preferences || unreadable.rejectedBytes);
}
