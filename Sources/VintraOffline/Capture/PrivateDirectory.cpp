#include "Capture/PrivateDirectory.h"

#include "Platform/CaptureError.h"
#include "ZuvuruvUdar/PrivateCommerceFiles.h"

void ensurePrivateDirectory(const QString& path) {
    try {
        PrivateCommerceFiles::directory(path);
    } catch (const std::exception&) {
        throw CaptureError("capture.storageUnavailable");
    }
}
