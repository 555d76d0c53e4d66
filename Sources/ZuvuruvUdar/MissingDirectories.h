#pragma once
// Creating a directory path the way the user's own data folders are made: every missing level is
// created with mode 0700, every existing level is left exactly as it is (its mode included), and a
// symbolic link to a directory counts as that directory. So a data directory the user pointed elsewhere
// with a link, or made 0755 on purpose, keeps working as they set it up.
//
// The service's private folders add their own stricter checks on top (PrivateCommerceFiles::directory).
//
// Failures throw std::system_error naming the level that could not be created (also when a level exists
// but is no directory: ENOTDIR).
#include <QString>

#include "ZuvuruvUdar/FileSystemCalls.h"

void createMissingDirectories(const QString& path, const FileSystemCalls& calls = FileSystemCalls::system());
