// ctest-label: account
// Choosing the service environment and loading its configuration from the bundle's resources, and from
// the source tree only in developer builds.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Services/ServiceEnvironment.h"
#include "commerce/TestServiceConfiguration.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/StrictJson.h"

namespace {

class ServiceEnvironmentTest : public testing::Test {
  protected:
    void TearDown() override { qunsetenv(ServiceEnvironment::variable); }

    QString directory(const char* name) {
        const QString path = root.path() + u'/' + QString::fromLatin1(name);
        QDir().mkpath(path);
        return path;
    }
    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir root;
};

TEST_F(ServiceEnvironmentTest, OnlyTheExactAcceptedNamesChooseAnEnvironment) {
    EXPECT_EQ(ServiceEnvironment::defaultEnvironment(), "production");
    const std::pair<const char*, const char*> cases[] = {
        {"hkdev", "hkdev"}, {"production", "production"}, {"Production", "production"},
        {" production", "production"}, {"staging", "production"}, {"", "production"}};
    for (const auto& [value, expected] : cases) {
        qputenv(ServiceEnvironment::variable, value);
        EXPECT_EQ(ServiceEnvironment::defaultEnvironment(), QString::fromLatin1(expected)) << value;
    }
}

TEST_F(ServiceEnvironmentTest, TheBundleComesFirstAndTheSourceTreeOnlyInDeveloperBuilds) {
    const QString bundle = directory("bundle");
    const QString source = directory("source");
    ServiceConfiguration inBundle = testServiceConfiguration(QStringLiteral("https://bundle.example"));
    ServiceConfiguration inSource = testServiceConfiguration(QStringLiteral("https://source.example"));
    writeTestServiceConfiguration(source, QStringLiteral("hkdev"), inSource);

    EXPECT_EQ(ServiceEnvironment::searchDirectories(bundle, source, false), QStringList{bundle});
    EXPECT_EQ(ServiceEnvironment::searchDirectories(bundle, source, true), (QStringList{bundle, source}));
    EXPECT_THROW(ServiceEnvironment::configuration(QStringLiteral("hkdev"),
                                                   ServiceEnvironment::searchDirectories(bundle, source, false)),
                 CommerceError);
    EXPECT_EQ(ServiceEnvironment::configuration(QStringLiteral("hkdev"),
                                                ServiceEnvironment::searchDirectories(bundle, source, true)),
              inSource);
    writeTestServiceConfiguration(bundle, QStringLiteral("hkdev"), inBundle);
    EXPECT_EQ(ServiceEnvironment::configuration(QStringLiteral("hkdev"), {bundle, source}), inBundle);
}

TEST_F(ServiceEnvironmentTest, NamesFilesAndContentsAreChecked) {
    const QString bundle = directory("bundle");
    const ServiceConfiguration valid = testServiceConfiguration(QStringLiteral("https://bundle.example"));
    writeTestServiceConfiguration(bundle, QStringLiteral("staging"), valid);
    try {
        ServiceEnvironment::configuration(QStringLiteral("staging"), {bundle});
        ADD_FAILURE() << "an unaccepted environment loaded";
    } catch (const CommerceError& error) {
        EXPECT_EQ(error, CommerceError::invalidConfiguration());
    }
    try {
        ServiceEnvironment::configuration(QStringLiteral("production"), {bundle});
        ADD_FAILURE() << "a missing file loaded";
    } catch (const CommerceError& error) {
        EXPECT_EQ(error, CommerceError::invalidConfiguration());
    }
    const QString production = bundle + QStringLiteral("/ServiceConfiguration.production.json");
    write(production, "{ not json");
    EXPECT_THROW(ServiceEnvironment::configuration(QStringLiteral("production"), {bundle}), JsonDecodeError);

    nlohmann::json otherArchitecture = valid.toJson();
    otherArchitecture["architecture"] = "sparc";
    write(production, QByteArray::fromStdString(otherArchitecture.dump()));
    try {
        ServiceEnvironment::configuration(QStringLiteral("production"), {bundle});
        ADD_FAILURE() << "a configuration of another architecture loaded";
    } catch (const CommerceError& error) {
        EXPECT_EQ(error, CommerceError::invalidConfiguration());
    }

    QFile::remove(production);
    QDir().mkpath(production);  // something stands there, but it cannot be read as a file
    EXPECT_THROW(ServiceEnvironment::configuration(QStringLiteral("production"), {bundle}), std::system_error);
}

}  // namespace
