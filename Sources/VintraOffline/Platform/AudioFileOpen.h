#pragma once
// Opening an audio file that the user chose. It is opened once, without blocking (a FIFO in its place
// would otherwise hold the reader in open() until a writer came), and must be a regular file; whoever
// reads it then reads that descriptor, never the path again.
#include <QString>

#include "ZuvuruvUdar/FileSystemCalls.h"

// The file at `path` (relative paths are taken from the working folder) open for reading. Throws
// CaptureError("capture.invalidAudio") when it cannot be opened or is not a regular file.
UniqueFd openAudioFile(const QString& path);
