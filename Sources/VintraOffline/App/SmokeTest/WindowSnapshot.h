#pragma once

#include <QString>

// The snapshot behind UISmokeTest::snapshot, telling whether the file was written.
namespace WindowSnapshot {

// Renders the window `name` calls for (the subtitle window for names beginning with "subtitle", else the
// main window or, for a sheet snapshot name, its top sheet) and writes it as "<directory>/<name>.png".
// True only when the whole file was written; false, writing nothing, when no window matches or the
// rendering, the encoding or the write fails.
bool write(const QString& name, const QString& directory);

}  // namespace WindowSnapshot
