#pragma once
// What the last update check found, as the update panel and the top bar show it.
#include <QString>

#include <map>
#include <optional>

struct UpdateDisplay {
    enum class State { unchecked, notPublished, available, upToDate };

    UpdateDisplay() = default;
    // The unchecked display of the running version.
    explicit UpdateDisplay(QString currentVersion) : currentVersion(std::move(currentVersion)) {}

    State state = State::unchecked;
    QString currentVersion;
    // The record's "versionNo" exactly as sent.
    std::optional<QString> latestVersion;
    // Notes given as plain text.
    QString releaseNotes;
    // Notes given as a list by language; keys only "zh-CN" and "en-US".
    std::map<QString, QString> releaseNotesByLanguage;
    // The record's "addTime", trimmed.
    QString publishedAt;
    // Only when the state is `available` and a checked download address exists.
    bool canDownload = false;

    // The notes for the current interface language: "zh-CN" for either Chinese, "en-US" otherwise,
    // falling back to "en-US"; the plain notes when none came by language.
    QString localizedReleaseNotes() const;

    bool operator==(const UpdateDisplay&) const = default;
};

// The state's name ("unchecked", "notPublished", "available", "upToDate").
QString updateStateName(UpdateDisplay::State state);
