#pragma once
// Starts a desktop tool that outlives the request: posix_spawn of a fixed argument list (no shell), in a
// session of its own, with no descriptor of ours but the standard ones (those read /dev/null and write
// to ours), and reaped by a waiting thread when it ends so it never lingers as a zombie.
#include <QStringList>

#include <sys/types.h>

#include <optional>

// The child's process id, or none when it could not be started. `argv[0]` is an absolute path.
std::optional<pid_t> spawnDetached(const QStringList& argv);
