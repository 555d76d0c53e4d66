#include "commerce/TestServiceConfiguration.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

#include "commerce/FakeCommerceServer.h"
#include "commerce/TestCertificates.h"
#include "ZuvuruvUdar/BuildPlatform.h"

ServiceConfiguration testServiceConfiguration(const QString& origin) {
    static const TestSigningKey key = TestSigningKey::make();
    ServiceConfiguration configuration;
    configuration.apiOrigin = origin;
    configuration.architecture = BuildPlatform::architecture();
    configuration.manifestKeys = {{QStringLiteral("vintra-test-1"), QString::fromStdString(key.publicKeyPem)}};
    configuration.allowedOrigins = {origin};
    configuration.apiPathPrefix = QString::fromLatin1(FakeCommerceServer::pathPrefix);
    configuration.browserLoginOrigin = ServiceConfiguration::builtInBrowserLoginOrigins().first();
    configuration.release.engineKind = QStringLiteral("local");
    configuration.release.primary = {QStringLiteral("vintra-offline"), QStringLiteral("speech-translation"),
                                     QStringLiteral("1.0.0"), {QStringLiteral("directory"), std::nullopt}};
    configuration.validate();
    return configuration;
}

void writeTestServiceConfiguration(const QString& directory, const QString& environment,
                                   const ServiceConfiguration& configuration) {
    QDir().mkpath(directory);
    QFile file(directory + QStringLiteral("/ServiceConfiguration.") + environment + QStringLiteral(".json"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write configuration");
    file.write(QByteArray::fromStdString(configuration.toJson().dump(2)));
}

TransportConfig testTransport(double timeScale) {
    TransportConfig transport;
    transport.ssl = TestCertificates::shared().sslConfiguration();
    transport.timeScale = timeScale;
    return transport;
}
