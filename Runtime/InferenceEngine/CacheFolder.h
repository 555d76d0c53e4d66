// The folder the inference runtime keeps its short-lived upload files in.
#pragma once

#include <string>

namespace inference {

// Makes `path` a usable folder: the missing folders on the way are created, private (0700); an existing
// one is used as it is. Throws std::runtime_error "cannot use the cache folder <path>: <reason>" when it
// cannot be created, is not a folder or cannot be written.
void prepareCacheFolder(const std::string& path);

}  // namespace inference
