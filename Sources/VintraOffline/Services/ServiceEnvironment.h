#pragma once
// Which web-service environment the application talks to, and its configuration: the resource
// "ServiceConfiguration.<environment>.json", looked up in the bundle's resources and, in a developer
// build only, in the source tree's "Resources/" (an installed build must not take its trust root from a
// file planted elsewhere). Nothing is cached: every call reads the environment and the file again.
#include <QString>
#include <QStringList>

#include "ZuvuruvUdar/ServiceConfiguration.h"

struct ServiceEnvironment {
    static constexpr const char* variable = "VINTRAOFFLINE_ENVIRONMENT";
    static constexpr qint64 maximumConfigurationBytes = 1048576;

    // "production" and "hkdev", compared exactly.
    static const QStringList& accepted();
    // The value of VINTRAOFFLINE_ENVIRONMENT when it is an accepted name, else "production".
    static QString defaultEnvironment();

    // The directories searched for the resource, in order: `bundleResources`, then `sourceResources`
    // when `developerBuild` is set.
    static QStringList searchDirectories(const QString& bundleResources, const QString& sourceResources,
                                         bool developerBuild);
    // The running application's directories.
    static QStringList searchDirectories();

    // The validated configuration of the environment from the first directory where something stands
    // at the file's path. An unaccepted name or no file: CommerceError::invalidConfiguration; a read
    // failure: std::system_error; a malformed document: JsonDecodeError; a broken rule: the error of
    // ServiceConfiguration::validate().
    static ServiceConfiguration configuration(const QString& environment,
                                              const QStringList& directories = searchDirectories());
};
