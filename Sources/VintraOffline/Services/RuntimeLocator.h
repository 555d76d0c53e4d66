#pragma once
// Where the helper and the engine programs are. The bundle is the directory of the application executable,
// with "Resources/" and "Helpers/" inside; the build tree has the same layout. In a developer build the
// source tree may serve as the project root for the Python form of the inference runtime.
//
// "Resources/runtimes/manifest.json" is optional: {"schemaVersion":1,"inference":"...","speech":"..."} with
// relative paths only and no "..". A manifest that breaks these rules is ignored as a whole.
#include <QString>
#include <QStringList>

#include <optional>

class RuntimeLocator {
  public:
    struct Command {
        QString program;
        QStringList arguments;  // what comes before the engine's own options
    };

    RuntimeLocator(QString bundleDirectory, QString projectRoot = {});
    // The running application's bundle; the project root only in a developer build.
    static RuntimeLocator forApplication();

    QString bundleDirectory() const { return bundle_; }
    QString resourcesDirectory() const;
    QString runtimesDirectory() const;
    QString guardianPath() const;
    // The frozen executable when present, else `<pythonPath> <resources|project>/Runtime/inference/app.py`.
    std::optional<Command> inferenceCommand(const QString& pythonPath) const;
    // Always "<resources>/runtimes/speech/bin/speech-engine"; the manifest may only confirm it.
    QString speechEnginePath() const;

  private:
    QString manifestInferencePath() const;

    QString bundle_;
    QString projectRoot_;
};
