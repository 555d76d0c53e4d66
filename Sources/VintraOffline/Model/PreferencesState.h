#pragma once
// The preferences as the model holds them, and their file, preferences.json in the data directory. The
// file is read once at start-up; a file that cannot be read is kept aside once, before the first save
// replaces it. Every save writes the whole file atomically, owner-only from its creation, and refuses an
// inference address that is not loopback HTTP (the client is only ever built for one); a failed save
// tells its text and leaves the file as it was. GUI thread only.
#include <QObject>
#include <QString>

#include <functional>

#include "Services/Preferences.h"
#include "ZuvuruvUdar/RejectedPreferencesCopy.h"

class PreferencesState final : public QObject {
    Q_OBJECT
  public:
    // `showError` takes a user-facing text.
    PreferencesState(QString directory, std::function<void(const QString& message)> showError,
                     QObject* parent = nullptr);
    ~PreferencesState() override;

    const Preferences& preferences() const { return preferences_; }
    // Tells `changed` only on a real change; saves nothing.
    void set(const Preferences& preferences);
    void save();
    // Sets, then saves.
    void store(const Preferences& preferences);

    // Reads the file. True when its preferences were taken as they are; false for no file, an unreadable
    // one (the defaults stay) or a stored address that is refused (the defaults' address is taken, and
    // the user is told).
    bool loadAtStartup();

  signals:
    void changed();

  private:
    QString filePath() const;

    QString directory_;
    std::function<void(const QString&)> showError_;
    Preferences preferences_;
    RejectedPreferencesCopy rejected_;
};
