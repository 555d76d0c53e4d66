#include "Supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <string>

#include "EngineSpawn.h"
#include "GuardianLog.h"
#include "PrivateFiles.h"

namespace guardian {

namespace {

using RecordState = EngineProcessRecordData::State;

constexpr int kLockAttempts = 100;  // every 100 ms for 10 s
constexpr int kLoopPollMs = 500;
constexpr int kGroupGoneMs = 5000;  // for every member of a killed group to have exited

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

}  // namespace

int superviseEngine(const Options& options) {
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

}  // namespace guardian
