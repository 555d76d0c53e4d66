#pragma once

#include <QString>

// Creates a directory and any missing parents, each new one with mode 0700 (existing ones keep their
// mode). Throws std::system_error when a component cannot be created or is not a directory.
void createPrivateDirectory(const QString& path);
