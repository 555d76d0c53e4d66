#include "App/SmokeTest/WindowSnapshot.h"

#include "App/SmokeTest/SmokeWindows.h"
#include "App/SmokeTest/SnapshotDirectory.h"
#include "App/SmokeTest/UISmokeTest.h"

#include <QBuffer>
#include <QByteArray>
#include <QPixmap>
#include <QWidget>

namespace WindowSnapshot {

namespace {

QWidget* viewFor(const QString& name) {
    if (name.startsWith(QStringLiteral("subtitle"))) return SmokeWindows::contentView(SmokeWindows::subtitleWindow());
    QWidget* window = SmokeWindows::snapshotMainWindow();
    if (window == nullptr) return nullptr;
    // With no sheet open the top sheet is the window itself; the checker's sizes tell that apart.
    return SmokeWindows::contentView(SmokeWindows::isSheetSnapshotName(name) ? SmokeWindows::topSheet(window) : window);
}

}  // namespace

bool write(const QString& name, const QString& directory) {
    QWidget* view = viewFor(name);
    if (view == nullptr) return false;
    const QPixmap picture = view->grab();
    if (picture.isNull()) return false;
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG") || png.isEmpty()) return false;
    return SnapshotDirectory::writeFile(directory, name + QStringLiteral(".png"), png);
}

}  // namespace WindowSnapshot

void UISmokeTest::snapshot(const QString& name, const QString& directory) {
    WindowSnapshot::write(name, directory);
}
