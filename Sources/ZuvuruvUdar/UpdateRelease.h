#pragma once
// The web service's latest-version record turned into what the update panel shows and the address that
// may be opened. A record of another product, bundle or processor architecture, or with a malformed
// field, is refused, so nothing unchecked reaches the screen or the system's URL opener.
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include "ZuvuruvUdar/UpdateDisplay.h"

class JSONValue;
struct UpdateConfiguration;

struct UpdateRelease {
    UpdateDisplay display;
    std::optional<QUrl> downloadURL;

    // Throws CommerceError: invalidConfiguration when the configuration or the running version is
    // unusable, invalidResponse for a record that is not a release of this build or has a malformed
    // member, and the message "ui.6d99a9d6f33eb57c" for a download address that may not be opened (also
    // when the release is not newer). A notes list that cannot be used is no error: the record is taken
    // without notes and `console` receives one line saying so. Keeps no state; any thread.
    static UpdateRelease parse(const JSONValue& record, const QString& current,
                               const UpdateConfiguration& configuration,
                               const std::function<void(const QString&)>& console);
};
