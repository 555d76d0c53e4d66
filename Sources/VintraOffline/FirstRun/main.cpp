// vintra-first-run: seeds the bundled models as the hand-set ones before `scripts/run` starts the
// application, when the data directory the application would settle on has no preferences yet.
//
//   vintra-first-run --bundle DIR --model-folder F --phrase-table T [-- application arguments]
//
// DIR is the application's own directory (its speech engine is found there as the application finds it).
// Preview runs (--demo, --ui-smoke-test) use a fresh directory of their own and are left alone.
#include <QCoreApplication>
#include <QDir>

#include <cstdio>

#include "Model/BundledModelPreferences.h"
#include "Model/DataDirectory.h"
#include "Services/RuntimeLocator.h"

namespace {

QString valueAfter(const QStringList& arguments, const QString& name) {
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList all = QCoreApplication::arguments();
    const qsizetype separator = all.indexOf(QStringLiteral("--"));
    const QStringList own = separator < 0 ? all : all.mid(0, separator);
    QStringList forApplication{QStringLiteral("VintraOffline")};
    if (separator >= 0) forApplication += all.mid(separator + 1);

    const QString bundle = valueAfter(own, QStringLiteral("--bundle"));
    BundledModels models{valueAfter(own, QStringLiteral("--model-folder")),
                         valueAfter(own, QStringLiteral("--phrase-table")), QString()};
    if (bundle.isEmpty() || models.modelFolder.isEmpty() || models.phraseTable.isEmpty()) {
        std::fprintf(stderr, "usage: vintra-first-run --bundle DIR --model-folder F --phrase-table T [-- arguments]\n");
        return 64;
    }
    models.speechExecutable = RuntimeLocator(QDir(bundle).absolutePath()).speechEnginePath();
    const DataDirectoryChoice choice = settleDataDirectory(forApplication, std::nullopt, systemDataDirectoryPlaces());
    if (choice.previewMode) return 0;
    try {
        if (seedBundledModelPreferences(choice.path, models) == BundledSeed::written)
            std::fprintf(stderr, "vintra-first-run: the bundled model is set in %s\n",
                         qPrintable(QDir(choice.path).filePath(QStringLiteral("preferences.json"))));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vintra-first-run: %s\n", error.what());
        return 1;
    }
    return 0;
}
