#pragma once
// Private files: the state directory must be a real 0700 directory of ours; files in it are regular,
// owner-only and opened without following links. The state record is replaced whole; the runtime
// directory's owner marker is held shared.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Contracts/EngineProcessRecordFormat.h"

namespace guardian {

using Record = EngineProcessRecordData;

bool ensurePrivateDirectory(const std::string& path);
bool isPrivateRegular(int fd);
// Opens a private file in the state directory. Returns -1 with errno ENOENT when it does not exist and
// -2 when something unusable is there.
int openPrivate(int dirFd, const std::string& name, int flags);
bool writeAll(int fd, const uint8_t* data, size_t size);
// Whole-record replacement: a reader (the next guardian) sees the old record or the new one, never a mix.
bool writeRecord(int dirFd, const std::string& name, Record record);

enum class ReadOutcome { Missing, Unusable, Corrupt, Valid };
ReadOutcome readRecord(int dirFd, const std::string& name, Record& record);

// The owner marker of the runtime directory: held shared for the guardian's lifetime, so that cleanup of
// abandoned runtime directories leaves this one alone. The descriptor, or -1.
int lockOwnerMarker(const std::string& path);

}  // namespace guardian
