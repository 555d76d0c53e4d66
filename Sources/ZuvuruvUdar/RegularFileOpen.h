#pragma once
// Opening a file that must be a regular file without ever blocking on something else in its place.
//
// A plain open(2) of a FIFO for reading waits for a writer, so a FIFO made where a data file belongs
// would hang the caller before any type check could run. The file is opened with O_NONBLOCK added (a
// FIFO or device then opens at once), must be S_ISREG by fstat of that very descriptor, and only then
// loses O_NONBLOCK again, so reads and writes behave as on any regular file.
#include <sys/stat.h>

#include <QString>

#include "ZuvuruvUdar/FileSystemCalls.h"

struct OpenedRegularFile {
    enum class Failure { none, open, notRegular };

    UniqueFd file;            // valid exactly when `failure` is none
    Failure failure = Failure::none;
    int error = 0;            // open's (or fstat's, fcntl's) errno when `failure` is open
    struct stat status {};    // the fstat of the opened descriptor (also when it is not regular)
};

// `flags` are open(2) flags (O_CLOEXEC is added); `mode` is used with O_CREAT.
OpenedRegularFile openRegularFile(const QString& path, int flags, mode_t mode,
                                  const FileSystemCalls& calls = FileSystemCalls::system());
