// The inference runtime's private working folder, named by the application. It is made at start so that
// a broken run directory shows at once rather than at some later use; uploads are decoded in memory, so
// nothing is written there at present.
#pragma once

#include <string>

namespace inference {

// Makes `path` a usable folder: the missing folders on the way are created, private (0700); an existing
// one is used as it is. Throws std::runtime_error "cannot use the cache folder <path>: <reason>" when it
// cannot be created, is not a folder or cannot be written.
void prepareCacheFolder(const std::string& path);

}  // namespace inference
