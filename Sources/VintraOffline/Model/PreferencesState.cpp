#include "Model/PreferencesState.h"

#include <QDir>

#include "Model/BackendAddress.h"
#include "ZuvuruvUdar/AtomicFileWrite.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/MissingDirectories.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"

PreferencesState::PreferencesState(QString directory, std::function<void(const QString&)> showError,
                                   QObject* parent)
    : QObject(parent), directory_(std::move(directory)), showError_(std::move(showError)) {}

PreferencesState::~PreferencesState() = default;

QString PreferencesState::filePath() const {
    return QDir(directory_).filePath(QStringLiteral("preferences.json"));
}

void PreferencesState::set(const Preferences& preferences) {
    if (preferences_ == preferences) return;
    preferences_ = preferences;
    emit changed();
}

void PreferencesState::store(const Preferences& preferences) {
    set(preferences);
    save();
}

void PreferencesState::save() {
    if (!isLoopbackBackendAddress(preferences_.backendURL)) {
        showError_(ModelDisplayPrivacy::userFacing(refusedBackendAddressMessage()));
        return;
    }
    try {
        createMissingDirectories(directory_);
        // A rejected file is kept aside before its first replacement; a failure here writes nothing.
        rejected_.keepAside(directory_);
        writeFileAtomically(filePath(), preferences_.encode());
    } catch (const std::exception& error) {
        showError_(ModelDisplayPrivacy::error(error));
    }
}

bool PreferencesState::loadAtStartup() {
    PreferencesFileRead read = Preferences::readFile(filePath());
    if (read.rejectedBytes) rejected_ = RejectedPreferencesCopy(std::move(*read.rejectedBytes));
    if (!read.preferences) return false;
    Preferences loaded = *read.preferences;
    if (!isLoopbackBackendAddress(loaded.backendURL)) {
        loaded.backendURL = Preferences{}.backendURL;
        loaded.hasConnectedBefore = false;
        set(loaded);
        showError_(L10n::t(QStringLiteral("ui.0b9e0a665db4d643")));
        return false;
    }
    set(loaded);
    return true;
}
