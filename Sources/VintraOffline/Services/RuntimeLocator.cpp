#include "Services/RuntimeLocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include "ZuvuruvUdar/StrictJson.h"

namespace {

constexpr qint64 kMaxManifestBytes = 64 * 1024;
const QString kDefaultInference = QStringLiteral("inference/inference-engine");
const QString kSpeech = QStringLiteral("speech/bin/speech-engine");

bool safeRelative(const QString& path) {
    if (path.isEmpty() || QDir::isAbsolutePath(path) || path.contains(QLatin1Char('\\'))) return false;
    for (const QString& part : path.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String("..") || part == QLatin1String(".")) return false;
    return true;
}

bool isExecutableFile(const QString& path) {
    QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

}  // namespace

RuntimeLocator::RuntimeLocator(QString bundleDirectory, QString projectRoot)
    : bundle_(std::move(bundleDirectory)), projectRoot_(std::move(projectRoot)) {}

RuntimeLocator RuntimeLocator::forApplication() {
#if VINTRA_DEVELOPER_BUILD
    return RuntimeLocator(QCoreApplication::applicationDirPath(), QStringLiteral(VINTRA_PROJECT_ROOT));
#else
    return RuntimeLocator(QCoreApplication::applicationDirPath());
#endif
}

QString RuntimeLocator::resourcesDirectory() const {
    return bundle_ + QStringLiteral("/Resources");
}

QString RuntimeLocator::runtimesDirectory() const {
    return resourcesDirectory() + QStringLiteral("/runtimes");
}

QString RuntimeLocator::guardianPath() const {
    return bundle_ + QStringLiteral("/Helpers/VintraOfflineEngineGuardian");
}

QString RuntimeLocator::manifestInferencePath() const {
    QFile file(runtimesDirectory() + QStringLiteral("/manifest.json"));
    if (!file.open(QIODevice::ReadOnly)) return kDefaultInference;
    QByteArray bytes = file.read(kMaxManifestBytes + 1);
    if (bytes.size() > kMaxManifestBytes) return kDefaultInference;
    const nlohmann::json manifest =
        nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    try {
        const JsonObjectReader reader(manifest, "manifest");
        const QString inference = reader.string("inference");
        if (reader.int64("schemaVersion") != 1 || !safeRelative(inference) ||
            (manifest.contains("speech") && reader.string("speech") != kSpeech)) {
            return kDefaultInference;
        }
        return inference;
    } catch (const JsonDecodeError&) {
        return kDefaultInference;  // not an object, or a member missing or of the wrong type
    }
}

std::optional<RuntimeLocator::Command> RuntimeLocator::inferenceCommand(const QString& pythonPath) const {
    const QString frozen = runtimesDirectory() + QLatin1Char('/') + manifestInferencePath();
    if (isExecutableFile(frozen)) return Command{frozen, {}};
    if (pythonPath.isEmpty()) return std::nullopt;
    for (const QString& root : {resourcesDirectory(), projectRoot_}) {
        if (root.isEmpty()) continue;
        const QString script = root + QStringLiteral("/Runtime/inference/app.py");
        if (QFileInfo(script).isFile()) return Command{pythonPath, {script}};
    }
    return std::nullopt;
}

QString RuntimeLocator::speechEnginePath() const {
    return runtimesDirectory() + QLatin1Char('/') + kSpeech;
}
