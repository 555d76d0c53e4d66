#pragma once

#include <QString>

// Makes sure of a private (0700, owned, not a link) directory by the shared private-file rules, with the
// failure turned into the capture's own error: CaptureError("capture.storageUnavailable").
void ensurePrivateDirectory(const QString& path);
