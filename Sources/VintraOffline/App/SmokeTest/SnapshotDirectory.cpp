#include "App/SmokeTest/SnapshotDirectory.h"

namespace SnapshotDirectory {

QString choose(const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--snapshot-directory"));
    if (at < 0 || at + 1 >= arguments.size()) return QStringLiteral("/tmp/VintraOffline-Snapshots");
    return arguments.at(at + 1);
}

// Placeholders until the guarded writes exist.
bool prepare(const QString&, QTextStream&) {
    return false;
}

bool writeFile(const QString&, const QString&, const QByteArray&) {
    return false;
}

}  // namespace SnapshotDirectory
