#include "Services/ServiceEnvironment.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>

#include "ZuvuruvUdar/BoundedFileRead.h"
#include "ZuvuruvUdar/CommerceError.h"

namespace {

bool somethingAt(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

}  // namespace

const QStringList& ServiceEnvironment::accepted() {
    static const QStringList names = {QStringLiteral("production"), QStringLiteral("hkdev")};
    return names;
}

QString ServiceEnvironment::defaultEnvironment() {
    const QString value = qEnvironmentVariable(variable);
    if (accepted().contains(value)) return value;
    return accepted().first();
}

QStringList ServiceEnvironment::searchDirectories(const QString& bundleResources, const QString& sourceResources,
                                                  bool developerBuild) {
    QStringList directories;
    if (!bundleResources.isEmpty()) directories.append(bundleResources);
    if (developerBuild && !sourceResources.isEmpty()) directories.append(sourceResources);
    return directories;
}

QStringList ServiceEnvironment::searchDirectories() {
    const QString bundle = QCoreApplication::instance()
                               ? QCoreApplication::applicationDirPath() + QStringLiteral("/Resources")
                               : QString();
    return searchDirectories(bundle, QStringLiteral(VINTRA_PROJECT_ROOT "/Resources"), VINTRA_DEVELOPER_BUILD);
}

ServiceConfiguration ServiceEnvironment::configuration(const QString& environment, const QStringList& directories) {
    if (!accepted().contains(environment)) throw CommerceError::invalidConfiguration();
    const QString name = QStringLiteral("ServiceConfiguration.") + environment + QStringLiteral(".json");
    for (const QString& directory : directories) {
        const QString path = directory + u'/' + name;
        if (!somethingAt(path)) continue;
        const ServiceConfiguration configuration =
            ServiceConfiguration::decode(readFileBounded(path, maximumConfigurationBytes));
        configuration.validate();
        return configuration;
    }
    throw CommerceError::invalidConfiguration();
}
