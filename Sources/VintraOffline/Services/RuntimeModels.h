#pragma once
// What a model preparation hands to the application: the installed model paths by role and the runtime
// directory that holds them.
#include <QString>

#include <map>

// Installed model paths by role ("primary", "companion", "partialTranslation", "realtime"); a role the
// release lacks is absent.
struct RuntimeModels {
    std::map<QString, QString> paths;
    QString runtimeDirectory;

    bool operator==(const RuntimeModels&) const = default;
};
