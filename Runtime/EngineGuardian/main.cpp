// VintraOfflineEngineGuardian: owns exactly one engine process for one role.
//
// The application starts one guardian per engine role with a lease pipe on the guardian's stdin. The
// guardian takes the role lock, reclaims an engine that an earlier guardian left behind (only after the
// record identifies it beyond doubt), starts the engine in its own process group and stops the whole group
// when the lease closes, when it is told to stop or when the application goes away. It reports by exit code.
//
// Plain POSIX and Linux interfaces only: this program must keep working while the application is gone.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Contracts/EngineProcessRecordFormat.h"

extern char** environ;

namespace {

enum ExitCode : int {
    kExitStopped = 0,
    kExitEngineEnded = 1,
    kExitUsage = 64,
    kExitLockBusy = 65,
    kExitStateUnusable = 66,
    kExitSpawnFailed = 67,
    kExitMarkerUnusable = 68,
    kExitParentGone = 69,
    kExitInternal = 70,
};

using Record = EngineProcessRecordData;
using RecordState = EngineProcessRecordData::State;

constexpr int kLockAttempts = 100;  // every 100 ms for 10 s
constexpr int kLoopPollMs = 500;
constexpr int kGroupGoneMs = 5000;  // for every member of a killed group to have exited

// ---------------------------------------------------------------------------------------------------------
// Console lines. They go to stderr, which the application turns into its private engine log; they never
// carry the environment or the engine's arguments (model paths belong to the user).

void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logLine(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string line = std::string("[EngineGuardian] ") + text + "\n";
    // A failed write to a dead log pipe must not stop the guardian from stopping its engine.
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

// ---------------------------------------------------------------------------------------------------------
// Command line.

struct Options {
    std::string role;
    std::string stateDir;
    pid_t parent = 0;
    std::string ownerMarker;
    double stopTimeout = 5.0;
    std::vector<std::string> engine;  // executable, then its arguments
};

bool parseInteger(const char* text, long long minimum, long long maximum, long long& value) {
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    long long parsed = strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || parsed < minimum || parsed > maximum) return false;
    value = parsed;
    return true;
}

bool parseSeconds(const char* text, double& value) {
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    double parsed = strtod(text, &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed) || parsed <= 0 || parsed > 600) return false;
    value = parsed;
    return true;
}

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    bool haveParent = false;
    int index = 1;
    for (; index < argc; ++index) {
        std::string_view argument = argv[index];
        if (argument == "--") {
            ++index;
            break;
        }
        if (index + 1 >= argc) return std::nullopt;
        const char* value = argv[++index];
        if (argument == "--role") {
            options.role = value;
        } else if (argument == "--state-dir") {
            options.stateDir = value;
        } else if (argument == "--parent") {
            long long pid = 0;
            if (!parseInteger(value, 1, INT32_MAX, pid)) return std::nullopt;
            options.parent = static_cast<pid_t>(pid);
            haveParent = true;
        } else if (argument == "--owner-marker") {
            options.ownerMarker = value;
            if (options.ownerMarker.empty() || options.ownerMarker[0] != '/') return std::nullopt;
        } else if (argument == "--stop-timeout") {
            if (!parseSeconds(value, options.stopTimeout)) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    for (; index < argc; ++index) options.engine.emplace_back(argv[index]);
    if (options.role != "inference" && options.role != "speech") return std::nullopt;
    if (options.stateDir.empty() || options.stateDir[0] != '/') return std::nullopt;
    if (!haveParent || options.engine.empty() || options.engine[0].empty()) return std::nullopt;
    return options;
}

// ---------------------------------------------------------------------------------------------------------
// Time.

int64_t nowNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// ---------------------------------------------------------------------------------------------------------
// Private files: the state directory must be a real 0700 directory of ours; files in it are regular,
// owner-only and opened without following links.

bool ensurePrivateDirectory(const std::string& path) {
    // Create missing levels with 0700; an existing level is fine, its mode is checked below for the last one.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string level = path.substr(0, at);
        if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat before {};
    if (lstat(path.c_str(), &before) != 0 || !S_ISDIR(before.st_mode) || before.st_uid != geteuid())
        return false;
    if ((before.st_mode & 0777) == 0700) return true;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat opened {};
    bool repaired = fstat(fd, &opened) == 0 && opened.st_uid == geteuid() && opened.st_ino == before.st_ino &&
                    opened.st_dev == before.st_dev && fchmod(fd, 0700) == 0 && fstat(fd, &opened) == 0 &&
                    (opened.st_mode & 0777) == 0700;
    close(fd);
    return repaired;
}

bool isPrivateRegular(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
           (status.st_mode & 0077) == 0;
}

// Opens a private file in the state directory. Returns -1 with errno ENOENT when it does not exist and
// -2 when something unusable is there.
int openPrivate(int dirFd, const std::string& name, int flags) {
    int fd = openat(dirFd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno == ENOENT ? -1 : -2;
    if (!isPrivateRegular(fd)) {
        close(fd);
        return -2;
    }
    return fd;
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t count = write(fd, data, size);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        data += count;
        size -= static_cast<size_t>(count);
    }
    return true;
}

std::string randomTemporaryName() {
    uint8_t bytes[16];
    size_t filled = 0;
    while (filled < sizeof bytes) {
        ssize_t count = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return {};
        filled += static_cast<size_t>(count);
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    char text[48];
    snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X.tmp",
             bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
             bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

// Whole-record replacement: a reader (the next guardian) sees the old record or the new one, never a mix.
bool writeRecord(int dirFd, const std::string& name, Record record) {
    record.updatedNanoseconds = nowNanoseconds();
    std::vector<uint8_t> bytes = record.encode();
    std::string temporary = randomTemporaryName();
    if (temporary.empty()) return false;
    int fd = openat(dirFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool written = writeAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (written && renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) == 0) {
        fsync(dirFd);
        return true;
    }
    unlinkat(dirFd, temporary.c_str(), 0);
    return false;
}

enum class ReadOutcome { Missing, Unusable, Corrupt, Valid };

ReadOutcome readRecord(int dirFd, const std::string& name, Record& record) {
    int fd = openPrivate(dirFd, name, O_RDONLY);
    if (fd == -1) return ReadOutcome::Missing;
    if (fd < 0) return ReadOutcome::Unusable;
    std::vector<uint8_t> bytes(Record::recordSize + 1);
    size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t count = read(fd, bytes.data() + filled, bytes.size() - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        filled += static_cast<size_t>(count);
    }
    close(fd);
    bytes.resize(filled);
    auto decoded = Record::decode(bytes.data(), bytes.size());
    if (!decoded) return ReadOutcome::Corrupt;
    record = *decoded;
    return ReadOutcome::Valid;
}

// ---------------------------------------------------------------------------------------------------------
// Signals and waiting.

// Reads every pending signal; returns true when a stop signal was among them. `childEvent` is set on CHLD.
bool drainSignals(int signalFd, bool& childEvent, const char** stopName) {
    bool stop = false;
    signalfd_siginfo info{};
    while (read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        switch (info.ssi_signo) {
            case SIGCHLD:
                childEvent = true;
                break;
            case SIGTERM:
                stop = true;
                *stopName = "TERM";
                break;
            case SIGINT:
                stop = true;
                *stopName = "INT";
                break;
            case SIGHUP:
                stop = true;
                *stopName = "HUP";
                break;
            default:
                break;
        }
    }
    return stop;
}

// True once the engine has exited (it stays unreaped, so its pid and group id cannot be reused meanwhile).
bool engineExited(pid_t engine) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(engine), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    return info.si_pid == engine;
}

// Waits for the engine to exit, at most `seconds`, still draining the signal descriptor.
bool waitEngineExit(pid_t engine, int signalFd, double seconds) {
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (!engineExited(engine)) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        double elapsed = static_cast<double>(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
        if (elapsed >= seconds) return false;
        int remainingMs = static_cast<int>(std::ceil((seconds - elapsed) * 1000));
        pollfd entry{signalFd, POLLIN, 0};
        poll(&entry, 1, std::min(remainingMs, 100));
        bool child = false;
        const char* ignored = nullptr;
        drainSignals(signalFd, child, &ignored);
    }
    return true;
}

void sleepMilliseconds(int ms) {
    timespec pause{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

// ---------------------------------------------------------------------------------------------------------
// Reclaiming an engine that an earlier guardian (killed or crashed) left running. Signals go out only when
// every identity check holds, so a recycled pid of some other program is never touched.

bool leaderGone(const Record& record) {
    auto stat = ProcProcessInfo::stat(record.enginePid);
    return !stat || stat->state == 'Z' || stat->startTime != record.engineStart;
}

// Returns false when the state file itself is unusable (not a private regular file).
bool reclaimLeftover(int dirFd, const std::string& stateName, const std::array<uint8_t, 16>& bootId,
                     double stopTimeout) {
    Record old;
    switch (readRecord(dirFd, stateName, old)) {
        case ReadOutcome::Missing:
            return true;
        case ReadOutcome::Unusable:
            return false;
        case ReadOutcome::Corrupt:
            logLine("ignoring a corrupt state record; nothing reclaimed");
            return true;
        case ReadOutcome::Valid:
            break;
    }
    if (old.enginePid == 0 || old.state == RecordState::stopped) return true;
    if (!old.identifiesLiveEngine(bootId)) {
        logLine("state record names no engine of ours; nothing reclaimed");
        return true;
    }
    pid_t group = old.enginePgid;
    kill(-group, SIGTERM);
    for (int waited = 0; waited < static_cast<int>(stopTimeout * 1000) && !leaderGone(old); waited += 50) {
        sleepMilliseconds(50);
    }
    if (!killProcessGroupUntilGone(group, kGroupGoneMs))
        logLine("leftover engine group %d still runs after SIGKILL", static_cast<int>(group));
    logLine("reclaimed leftover engine pid=%d", static_cast<int>(old.enginePid));
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// The owner marker of the runtime directory: held shared for the guardian's lifetime, so that cleanup of
// abandoned runtime directories leaves this one alone.

int lockOwnerMarker(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (!isPrivateRegular(fd) || flock(fd, LOCK_SH | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// ---------------------------------------------------------------------------------------------------------
// Spawning the engine.

// The engine must not outlive us: once we are gone nobody stops it, and an application that never starts
// again would leave it serving for good. The kernel kills it when we die (the parent-death signal, set in
// the child before exec); a guardian killed before the child set it is caught by the parent check after.
// Built on fork and exec rather than posix_spawn for that; the guardian has one thread, so the child may
// do anything before exec. An exec failure comes back through a close-on-exec pipe.
void closeDescriptorsFrom(int first, int last) {
    if (first > last) return;
    if (syscall(SYS_close_range, static_cast<unsigned>(first), static_cast<unsigned>(last), 0u) == 0) return;
    const long open = sysconf(_SC_OPEN_MAX);
    const int bound = std::min<long>(last, open > 0 ? std::min(open, 65536L) - 1 : 1023);
    for (int fd = first; fd <= bound; ++fd) close(fd);
}

[[noreturn]] void execEngine(const Options& options, pid_t guardian, int errorPipe) {
    // Kept clear of the standard descriptors (they may have been closed when we were started).
    if (errorPipe < 3) errorPipe = fcntl(errorPipe, F_DUPFD_CLOEXEC, 3);
    auto fail = [&errorPipe](int error) {
        if (errorPipe >= 0) writeAll(errorPipe, reinterpret_cast<const uint8_t*>(&error), sizeof error);
        _exit(127);
    };
    if (errorPipe < 0) fail(errno);
    if (setpgid(0, 0) != 0) fail(errno);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
    if (getppid() != guardian) _exit(127);
    for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) ::signal(signal, SIG_DFL);
    sigset_t empty;
    sigemptyset(&empty);
    if (sigprocmask(SIG_SETMASK, &empty, nullptr) != 0) fail(errno);
    int devNull = open("/dev/null", O_RDONLY);
    if (devNull < 0) fail(errno);
    if (devNull != STDIN_FILENO) {
        if (dup2(devNull, STDIN_FILENO) < 0) fail(errno);
        close(devNull);
    }
    // Every other descriptor of ours stays behind; the error pipe closes by itself at exec.
    closeDescriptorsFrom(3, errorPipe - 1);
    closeDescriptorsFrom(errorPipe + 1, INT32_MAX);

    std::vector<char*> argv;
    for (const std::string& argument : options.engine) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execve(argv[0], argv.data(), environ);
    fail(errno);
    _exit(127);
}

pid_t spawnEngine(const Options& options, int& spawnError) {
    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0) {
        spawnError = errno;
        return -1;
    }
    const pid_t guardian = getpid();
    const pid_t pid = fork();
    if (pid == 0) execEngine(options, guardian, errorPipe[1]);
    const int forkError = errno;
    close(errorPipe[1]);
    if (pid < 0) {
        close(errorPipe[0]);
        spawnError = forkError;
        return -1;
    }
    // Set from here too, so the group exists whichever of us runs first.
    setpgid(pid, pid);
    int childError = 0;
    ssize_t count = 0;
    do {
        count = read(errorPipe[0], &childError, sizeof childError);
    } while (count < 0 && errno == EINTR);
    close(errorPipe[0]);
    if (count == 0) {
        spawnError = 0;
        return pid;
    }
    // The child reported why it could not start the engine (or died before saying), and is reaped here.
    spawnError = count == static_cast<ssize_t>(sizeof childError) ? childError : ECHILD;
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return -1;
}

std::string describeStatus(int status) {
    if (WIFEXITED(status)) return "exit=" + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal=" + std::to_string(WTERMSIG(status));
    return "status=" + std::to_string(status);
}

// Kills what is left of the engine's group while the leader is still unreaped (so the group id is still
// ours) and waits until no member runs, then reaps the leader: the engine is stopped only once its whole
// group is.
int killGroupAndReap(pid_t engine) {
    if (!killProcessGroupUntilGone(engine, kGroupGoneMs))
        logLine("engine group %d still runs after SIGKILL", static_cast<int>(engine));
    int status = 0;
    while (waitpid(engine, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

int finish(int code) {
    logLine("exit code=%d", code);
    return code;
}

int run(const Options& options) {
    // 1. The application that asked for us must still be there.
    if (getppid() != options.parent) return finish(kExitParentGone);

    // 2. Signals: a dead log pipe must not kill us before the engine is stopped; the rest are read
    //    synchronously so that no handler races the main loop.
    signal(SIGPIPE, SIG_IGN);
    sigset_t handled;
    sigemptyset(&handled);
    for (int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&handled, signal);
    if (sigprocmask(SIG_BLOCK, &handled, nullptr) != 0) return finish(kExitInternal);
    int signalFd = signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0) return finish(kExitInternal);

    logLine("start role=%s pid=%d", options.role.c_str(), static_cast<int>(getpid()));

    // 3. The state directory.
    if (!ensurePrivateDirectory(options.stateDir)) {
        logLine("state directory is unusable or not private");
        return finish(kExitStateUnusable);
    }
    int dirFd = open(options.stateDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) return finish(kExitStateUnusable);

    // 4. The role lock, held for our whole life (it dies with the open file description).
    int lockFd = openPrivate(dirFd, options.role + ".lock", O_RDWR | O_CREAT);
    if (lockFd < 0) {
        logLine("role lock is unusable or not private");
        return finish(kExitStateUnusable);
    }
    bool locked = false;
    for (int attempt = 0; attempt < kLockAttempts && !locked; ++attempt) {
        if (flock(lockFd, LOCK_EX | LOCK_NB) == 0) {
            locked = true;
            break;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return finish(kExitStateUnusable);
        pollfd entry{signalFd, POLLIN, 0};
        poll(&entry, 1, 100);
        bool child = false;
        const char* stopName = nullptr;
        if (drainSignals(signalFd, child, &stopName)) {
            logLine("stopping before start: signal %s", stopName);
            return finish(kExitStopped);
        }
    }
    if (!locked) {
        logLine("role lock busy");
        return finish(kExitLockBusy);
    }

    auto currentBootId = ProcProcessInfo::bootId();
    if (!currentBootId) return finish(kExitInternal);
    const std::array<uint8_t, 16> bootId = *currentBootId;
    auto ownStat = ProcProcessInfo::stat(getpid());
    if (!ownStat) return finish(kExitInternal);
    const std::string stateName = options.role + ".state";

    // 5. Reclaim whatever an earlier guardian of this role left running.
    if (!reclaimLeftover(dirFd, stateName, bootId, options.stopTimeout)) {
        logLine("state file is unusable or not private");
        return finish(kExitStateUnusable);
    }

    // 6. The owner marker.
    int markerFd = -1;
    if (!options.ownerMarker.empty()) {
        markerFd = lockOwnerMarker(options.ownerMarker);
        if (markerFd < 0) {
            logLine("owner marker is unusable or not lockable");
            return finish(kExitMarkerUnusable);
        }
    }

    // 7. Start the engine.
    Record record;
    record.state = RecordState::starting;
    record.guardianPid = getpid();
    record.parentPid = options.parent;
    record.guardianStart = ownStat->startTime;
    record.bootId = bootId;
    if (!writeRecord(dirFd, stateName, record)) {
        logLine("state record could not be written");
        return finish(kExitStateUnusable);
    }
    int spawnError = 0;
    pid_t engine = spawnEngine(options, spawnError);
    if (engine < 0) {
        logLine("spawn failed errno=%d", spawnError);
        record.state = RecordState::failed;
        writeRecord(dirFd, stateName, record);
        return finish(kExitSpawnFailed);
    }
    logLine("spawned engine pid=%d", static_cast<int>(engine));
    auto engineStat = ProcProcessInfo::stat(engine);
    auto engineExe = ProcProcessInfo::executablePath(engine);
    record.state = RecordState::running;
    record.enginePid = engine;
    record.enginePgid = engine;
    record.engineStart = engineStat ? engineStat->startTime : 0;
    record.enginePath = engineExe.value_or(std::string());
    if (!writeRecord(dirFd, stateName, record)) {
        // Without a record a later guardian could not reclaim this engine, so it must not outlive us.
        logLine("state record could not be written; stopping the engine");
        killGroupAndReap(engine);
        return finish(kExitStateUnusable);
    }

    // 8. Watch the lease, the signals and the parent.
    const char* reason = nullptr;
    std::string stopReason;
    while (stopReason.empty()) {
        pollfd entries[2] = {{STDIN_FILENO, POLLIN, 0}, {signalFd, POLLIN, 0}};
        int ready = poll(entries, 2, kLoopPollMs);
        if (ready < 0 && errno != EINTR) {
            stopReason = "poll failed";
            break;
        }
        if (entries[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            char buffer[256];
            ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
            // The application never writes to the lease; anything but data means it is closed.
            if (count <= 0 && !(count < 0 && (errno == EINTR || errno == EAGAIN)))
                stopReason = "lease closed";
        }
        bool child = false;
        if (entries[1].revents & POLLIN) {
            if (drainSignals(signalFd, child, &reason)) stopReason = std::string("signal ") + reason;
        }
        if (engineExited(engine)) {
            int status = killGroupAndReap(engine);
            logLine("engine ended by itself %s", describeStatus(status).c_str());
            record.state = RecordState::failed;
            record.waitStatus = status;
            writeRecord(dirFd, stateName, record);
            return finish(kExitEngineEnded);
        }
        if (stopReason.empty() && getppid() != options.parent) stopReason = "parent gone";
    }

    // 9. Stop: ask, wait, then make sure.
    logLine("stopping: %s", stopReason.c_str());
    record.state = RecordState::stopping;
    writeRecord(dirFd, stateName, record);
    kill(-engine, SIGTERM);
    if (!waitEngineExit(engine, signalFd, options.stopTimeout))
        logLine("engine ignored TERM; killing its group");
    int status = killGroupAndReap(engine);
    logLine("engine stopped %s", describeStatus(status).c_str());
    record.state = RecordState::stopped;
    record.waitStatus = status;
    writeRecord(dirFd, stateName, record);
    if (markerFd >= 0) close(markerFd);
    return finish(kExitStopped);
}

}  // namespace

int main(int argc, char** argv) {
    auto options = parseOptions(argc, argv);
    if (!options) {
        fprintf(stderr,
                "usage: VintraOfflineEngineGuardian --role inference|speech --state-dir <absolute dir> "
                "--parent <pid> [--owner-marker <file>] [--stop-timeout <seconds>] -- <engine> [args]\n");
        return kExitUsage;
    }
    return run(*options);
}
