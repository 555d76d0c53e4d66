// vintra-first-run: seeds the bundled models as the hand-set ones before `scripts/run` starts the
// application, when the data directory the application would settle on has no preferences yet. The
// model files are copied into the data directory (see BundledModelPreferences.h), each checked against its
// line in the checksum list that ships with them.
//
//   vintra-first-run --bundle DIR --recognition F --live-recognition L --voice-activity V --phrase-table T
//                    --checksums S [-- application arguments]
//
// F is the recognition model for records, L the live preview's;
// DIR is the application's own directory (its speech engine is found there as the application finds it);
// S lists the SHA-256 of each file by its name, as `sha256sum` writes it. Preview runs (--demo,
// --ui-smoke-test) use a fresh directory of their own and are left alone.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <stdexcept>

#include "Model/BundledModelPreferences.h"
#include "Model/ChecksumList.h"
#include "Model/DataDirectory.h"
#include "Services/RuntimeLocator.h"
#include "ZuvuruvUdar/BoundedFileRead.h"

namespace {

// A checksum list names a handful of files; the bound only stops a runaway file.
constexpr qint64 kMaximumChecksumListBytes = 1 << 20;

QString valueAfter(const QStringList& arguments, const QString& name) {
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

BundledFile listed(const QString& path, const QHash<QString, QString>& sums) {
    const QString name = QFileInfo(path).fileName();
    const auto found = sums.find(name);
    if (found == sums.end())
        throw std::runtime_error("the checksum list has no line for " +
                                 QFile::encodeName(name).toStdString());
    return {path, *found};
}

BundledModels bundledModels(const QStringList& own) {
    const QHash<QString, QString> sums = parseChecksumList(
        readFileBounded(valueAfter(own, QStringLiteral("--checksums")), kMaximumChecksumListBytes));
    const QString bundle = QDir(valueAfter(own, QStringLiteral("--bundle"))).absolutePath();
    return {listed(valueAfter(own, QStringLiteral("--recognition")), sums),
            listed(valueAfter(own, QStringLiteral("--live-recognition")), sums),
            listed(valueAfter(own, QStringLiteral("--voice-activity")), sums),
            listed(valueAfter(own, QStringLiteral("--phrase-table")), sums),
            RuntimeLocator(bundle).speechEnginePath()};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList all = QCoreApplication::arguments();
    const qsizetype separator = all.indexOf(QStringLiteral("--"));
    const QStringList own = separator < 0 ? all : all.mid(0, separator);
    QStringList forApplication{QStringLiteral("VintraOffline")};
    if (separator >= 0) forApplication += all.mid(separator + 1);

    for (const char* option :
         {"--bundle", "--recognition", "--live-recognition", "--voice-activity", "--phrase-table", "--checksums"}) {
        if (!valueAfter(own, QString::fromLatin1(option)).isEmpty()) continue;
        std::fprintf(
            stderr,
            "usage: vintra-first-run --bundle DIR --recognition F --live-recognition L --voice-activity V "
            "--phrase-table T --checksums S [-- arguments]\n");
        return 64;
    }
    const DataDirectoryChoice choice =
        settleDataDirectory(forApplication, std::nullopt, systemDataDirectoryPlaces());
    // A later start needs nothing of the bundle: the copies are in the data directory.
    if (choice.previewMode || preferencesChosen(choice.path)) return 0;
    try {
        if (seedBundledModelPreferences(choice.path, bundledModels(own)) == BundledSeed::written)
            std::fprintf(stderr, "vintra-first-run: the bundled models are copied to %s and %s and set in %s\n",
                         qPrintable(bundledModelFolder(choice.path)), qPrintable(bundledLiveModelFolder(choice.path)),
                         qPrintable(QDir(choice.path).filePath(QStringLiteral("preferences.json"))));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vintra-first-run: %s\n", error.what());
        return 1;
    }
    return 0;
}
