// ctest-label: core
// The service configuration files the build ships beside the executable decode and pass validate() on
// this machine (CMake writes the build's architecture into them), and so does the update configuration.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "ZuvuruvUdar/BuildPlatform.h"
#include "ZuvuruvUdar/ServiceConfiguration.h"
#include "ZuvuruvUdar/UpdateConfiguration.h"

namespace {

// Test executables live in <build>/tests, the bundle's resources in <build>/bin/Resources.
QString shippedResource(const QString& name) {
    const QString testsDirectory =
        QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
    return testsDirectory + QStringLiteral("/../bin/Resources/") + name;
}

}  // namespace

TEST(ShippedServiceConfigurationTest, EveryEnvironmentValidates) {
    for (const char* environment : {"production", "hkdev"}) {
        QFile file(shippedResource(
            QStringLiteral("ServiceConfiguration.%1.json").arg(QString::fromUtf8(environment))));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const ServiceConfiguration configuration = ServiceConfiguration::decode(file.readAll());
        EXPECT_EQ(configuration.architecture, BuildPlatform::architecture()) << environment;
        EXPECT_NO_THROW(configuration.validate()) << environment;
        EXPECT_TRUE(
            ServiceConfiguration::builtInBrowserLoginOrigins().contains(configuration.browserLoginOrigin));
    }
}

TEST(ShippedServiceConfigurationTest, TheUpdateConfigurationValidates) {
    QFile file(shippedResource(QStringLiteral("UpdateConfiguration.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const UpdateConfiguration configuration = UpdateConfiguration::decode(file.readAll());
    EXPECT_NO_THROW(configuration.validate());
    EXPECT_TRUE(configuration.restrictsDownloadOrigins());
}
