// ctest-label: engines
// The guardian driven end to end: a real guardian process, a dummy engine, real signals and locks.
// The test process is a child subreaper, so engines orphaned by a killed guardian come back to it and can
// be checked and reaped instead of vanishing into the container's init.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous upper bounds for things that happen promptly; they only limit how long a broken build hangs.
constexpr auto kPatience = 20s;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ProcInfo {
    char state = '?';
    uint64_t startTime = 0;
};

std::optional<ProcInfo> procInfo(pid_t pid) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (stat.empty() || close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> values;
    for (std::string value; fields >> value;) values.push_back(value);
    if (values.size() < 20) return std::nullopt;
    return ProcInfo{values[0][0], std::stoull(values[19])};
}

bool alive(pid_t pid) {
    auto info = procInfo(pid);
    return info && info->state != 'Z';
}

template <typename Predicate>
bool eventually(Predicate predicate) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return predicate();
}

// The pids the dummy engine wrote: itself, its group, then its children.
std::vector<pid_t> readPidFile(const fs::path& path) {
    std::istringstream in(readFile(path));
    std::vector<pid_t> pids;
    for (int pid; in >> pid;) pids.push_back(pid);
    return pids;
}

std::optional<int> exitCodeOf(pid_t pid) {
    int status = 0;
    pid_t done = 0;
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    if (done != pid || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

pid_t spawnProcess(const std::vector<std::string>& arguments, int stdinFd, int outputFd,
                   bool ownGroup = false) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    if (outputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error == 0 ? pid : -1;
}

// A test-side encoder of the state record, written from the record layout independently of the guardian.
uint32_t crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

std::array<uint8_t, 16> bootId() {
    std::string text = readFile("/proc/sys/kernel/random/boot_id");
    std::array<uint8_t, 16> id{};
    size_t filled = 0;
    std::string hex;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
    for (; filled < 16; ++filled)
        id[filled] = static_cast<uint8_t>(std::stoi(hex.substr(filled * 2, 2), nullptr, 16));
    return id;
}

struct RecordFields {
    uint32_t state = 2;
    int32_t enginePid = 0;
    int32_t enginePgid = 0;
    uint64_t engineStart = 0;
    std::array<uint8_t, 16> boot{};
    std::string exe;
};

std::vector<uint8_t> encodeRecord(const RecordFields& fields) {
    std::vector<uint8_t> bytes(4176, 0);
    auto put32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    auto put64 = [&](size_t at, uint64_t value) {
        for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    std::memcpy(bytes.data(), "VOGST001", 8);
    put32(8, 4176);
    put32(16, fields.state);
    put32(20, 999999);
    put32(24, static_cast<uint32_t>(getpid()));
    put32(28, static_cast<uint32_t>(fields.enginePid));
    put32(32, static_cast<uint32_t>(fields.enginePgid));
    put32(36, 0xFFFFFFFFu);
    put64(48, fields.engineStart);
    std::memcpy(&bytes[64], fields.boot.data(), 16);
    std::memcpy(&bytes[80], fields.exe.data(), fields.exe.size());
    put32(12, crc32(bytes.data(), bytes.size()));
    return bytes;
}

uint32_t recordState(const fs::path& path) {
    std::string bytes = readFile(path);
    if (bytes.size() != 4176 || bytes.compare(0, 8, "VOGST001") != 0) return 0;
    uint32_t state = 0;
    std::memcpy(&state, bytes.data() + 16, 4);
    return state;
}

void writePrivate(const fs::path& path, const std::vector<uint8_t>& bytes, mode_t mode = 0600) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    fchmod(fd, mode);
    close(fd);
}

class EngineGuardianTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

    void SetUp() override {
        char pattern[] = "/tmp/guardian-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        stateDir = root / "EngineProcesses";
        logPath = root / "guardian.log";
    }

    void TearDown() override {
        if (leaseWrite >= 0) close(leaseWrite);
        for (pid_t pid : spawned) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
        }
        // Reap everything that came back to us (guardians, orphaned engines and their children).
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        fs::remove_all(root);
    }

    // Starts a guardian with a lease pipe on its stdin and its output appended to the log file.
    pid_t startGuardian(const std::vector<std::string>& guardianOptions,
                        const std::vector<std::string>& engine) {
        int lease[2];
        EXPECT_EQ(pipe2(lease, O_CLOEXEC), 0);
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        std::vector<std::string> arguments = {GUARDIAN_PATH};
        arguments.insert(arguments.end(), guardianOptions.begin(), guardianOptions.end());
        arguments.push_back("--");
        arguments.insert(arguments.end(), engine.begin(), engine.end());
        pid_t pid = spawnProcess(arguments, lease[0], log);
        close(lease[0]);
        close(log);
        if (leaseWrite >= 0) close(leaseWrite);
        leaseWrite = lease[1];
        spawned.push_back(pid);
        return pid;
    }

    std::vector<std::string> standardOptions(const std::string& role = "inference") const {
        return {"--role",          role,       "--state-dir",
                stateDir.string(), "--parent", std::to_string(getpid()),
                "--stop-timeout",  "1"};
    }

    std::vector<std::string> dummy(const fs::path& pidFile, std::vector<std::string> extra = {}) const {
        std::vector<std::string> command = {DUMMY_ENGINE_PATH, "--pidfile", pidFile.string()};
        command.insert(command.end(), extra.begin(), extra.end());
        return command;
    }

    std::vector<pid_t> waitForEngine(const fs::path& pidFile) {
        EXPECT_TRUE(eventually([&] { return fs::exists(pidFile); })) << readFile(logPath);
        auto pids = readPidFile(pidFile);
        for (pid_t pid : pids) spawned.push_back(pid);
        return pids;
    }

    void closeLease() {
        close(leaseWrite);
        leaseWrite = -1;
    }

    fs::path root, stateDir, logPath;
    int leaseWrite = -1;
    std::vector<pid_t> spawned;
};

TEST_F(EngineGuardianTest, LeaseCloseStopsTheEngineAndRecordsEachState) {
    fs::path pidFile = root / "engine.pid";
    pid_t guardian = startGuardian(standardOptions(), dummy(pidFile, {"--grandchildren", "2"}));
    auto pids = waitForEngine(pidFile);
    ASSERT_EQ(pids.size(), 4u);
    EXPECT_EQ(pids[0], pids[1]) << "the engine leads its own process group";
    // The engine may write its pid file before the guardian has recorded the spawn.
    EXPECT_TRUE(eventually([&] { return recordState(stateDir / "inference.state") == 2u; }));
    EXPECT_EQ(fs::status(stateDir).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(stateDir / "inference.state").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    closeLease();
    EXPECT_EQ(exitCodeOf(guardian), 0);
    for (pid_t pid : pids) EXPECT_FALSE(alive(pid)) << pid;
    EXPECT_EQ(recordState(stateDir / "inference.state"), 4u);
    std::string log = readFile(logPath);
    EXPECT_THAT(log, ::testing::HasSubstr("[EngineGuardian] stopping: lease closed"));
    EXPECT_THAT(log, ::testing::HasSubstr("[EngineGuardian] exit code=0"));
    EXPECT_EQ(fs::directory_iterator(stateDir) == fs::directory_iterator(), false);
    for (const auto& entry : fs::directory_iterator(stateDir))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

TEST_F(EngineGuardianTest, StopSignalsStopTheEngine) {
    for (auto [signal, name] : {std::pair{SIGTERM, "TERM"}, {SIGINT, "INT"}, {SIGHUP, "HUP"}}) {
        SCOPED_TRACE(name);
        fs::path pidFile = root / (std::string(name) + ".pid");
        pid_t guardian = startGuardian(standardOptions(), dummy(pidFile));
        auto pids = waitForEngine(pidFile);
        ASSERT_FALSE(pids.empty());
        kill(guardian, signal);
        EXPECT_EQ(exitCodeOf(guardian), 0);
        EXPECT_FALSE(alive(pids[0]));
        EXPECT_THAT(readFile(logPath), ::testing::HasSubstr(std::string("stopping: signal ") + name));
    }
}

TEST_F(EngineGuardianTest, ParentDeathStopsTheEngineWhileTheLeaseIsStillOpen) {
    fs::path pidFile = root / "engine.pid";
    int lease[2];
    ASSERT_EQ(pipe2(lease, O_CLOEXEC), 0);
    leaseWrite = lease[1];  // kept open by the test, so only the parent's death can stop the guardian
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    pid_t intermediate = fork();
    if (intermediate == 0) {
        std::vector<std::string> arguments = {GUARDIAN_PATH,
                                              "--role",
                                              "speech",
                                              "--state-dir",
                                              stateDir.string(),
                                              "--parent",
                                              std::to_string(getpid()),
                                              "--"};
        for (const auto& part : dummy(pidFile)) arguments.push_back(part);
        pid_t guardian = spawnProcess(arguments, lease[0], log);
        // Wait until the engine runs, then die, leaving the guardian an orphan (re-parented to the test).
        while (access(pidFile.c_str(), F_OK) != 0) usleep(10000);
        _exit(guardian > 0 ? 0 : 1);
    }
    close(lease[0]);
    close(log);
    ASSERT_EQ(exitCodeOf(intermediate), 0);
    auto pids = waitForEngine(pidFile);
    ASSERT_FALSE(pids.empty());
    // The orphaned guardian is now our child; its exit is ours to collect.
    int status = 0;
    pid_t reaped = 0;
    ASSERT_TRUE(eventually([&] {
        reaped = waitpid(-1, &status, WNOHANG);
        return reaped > 0 && reaped != pids[0];
    }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(alive(pids[0]));
    EXPECT_THAT(readFile(logPath), ::testing::HasSubstr("stopping: parent gone"));
}

TEST_F(EngineGuardianTest, EngineIgnoringTermIsKilledWithItsGrandchildren) {
    fs::path pidFile = root / "engine.pid";
    std::vector<std::string> options = standardOptions();
    options.back() = "0.2";  // --stop-timeout
    pid_t guardian = startGuardian(options, dummy(pidFile, {"--ignore-term", "--grandchildren", "3"}));
    auto pids = waitForEngine(pidFile);
    ASSERT_EQ(pids.size(), 5u);
    closeLease();
    EXPECT_EQ(exitCodeOf(guardian), 0);
    for (pid_t pid : pids) EXPECT_FALSE(alive(pid)) << pid;
    EXPECT_THAT(readFile(logPath), ::testing::HasSubstr("engine ignored TERM"));
}

// SIGKILL only queues the signal; the guardian reports the engine stopped only once no member of its group
// still runs, however many there are and however busy the machine.
TEST_F(EngineGuardianTest, TheGuardianExitsOnlyOnceTheWholeGroupIsGone) {
    fs::path pidFile = root / "engine.pid";
    std::vector<std::string> options = standardOptions();
    options.back() = "0.2";  // --stop-timeout
    pid_t guardian = startGuardian(options, dummy(pidFile, {"--ignore-term", "--grandchildren", "100"}));
    auto pids = waitForEngine(pidFile);
    ASSERT_EQ(pids.size(), 102u);
    ASSERT_TRUE(eventually([&] { return recordState(stateDir / "inference.state") == 2u; }));
    closeLease();
    EXPECT_EQ(exitCodeOf(guardian), 0);
    int running = 0;
    for (pid_t pid : pids) running += alive(pid) ? 1 : 0;
    EXPECT_EQ(running, 0) << "members of the engine's group outlived its guardian";
}

TEST_F(EngineGuardianTest, EngineEndingByItselfExitsOneAndTakesItsGroupAlong) {
    fs::path pidFile = root / "engine.pid";
    pid_t guardian =
        startGuardian(standardOptions(),
                      dummy(pidFile, {"--grandchildren", "1", "--exit-after-ms", "200", "--exit-code", "3"}));
    auto pids = waitForEngine(pidFile);
    ASSERT_EQ(pids.size(), 3u);
    EXPECT_EQ(exitCodeOf(guardian), 1);
    EXPECT_FALSE(alive(pids[2])) << "the grandchild goes with the engine";
    EXPECT_THAT(readFile(logPath), ::testing::HasSubstr("engine ended by itself exit=3"));
    EXPECT_EQ(recordState(stateDir / "inference.state"), 5u);
}

// Nobody stops an engine once its guardian is gone, so it must end with it: with the guardian killed
// (no chance to clean up), the engine goes by itself (and so do its helpers that end with it), and the next
// guardian finds nothing to reclaim.
TEST_F(EngineGuardianTest, AKilledGuardiansEngineEndsWithIt) {
    fs::path first = root / "first.pid";
    pid_t guardian = startGuardian(standardOptions(),
                                   dummy(first, {"--grandchildren", "1", "--grandchildren-end-with-engine"}));
    auto engine = waitForEngine(first);
    ASSERT_EQ(engine.size(), 3u);
    ASSERT_TRUE(eventually([&] { return recordState(stateDir / "inference.state") == 2u; }));
    kill(guardian, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(guardian, &status, 0), guardian);
    for (pid_t pid : engine) EXPECT_TRUE(eventually([&] { return !alive(pid); })) << pid << " outlived its guardian";

    fs::path second = root / "second.pid";
    pid_t next = startGuardian(standardOptions(), dummy(second));
    auto fresh = waitForEngine(second);
    ASSERT_FALSE(fresh.empty());
    EXPECT_TRUE(alive(fresh[0]));
    EXPECT_THAT(readFile(logPath), ::testing::Not(::testing::HasSubstr("reclaimed leftover engine")));
    closeLease();
    EXPECT_EQ(exitCodeOf(next), 0);
}

// A record is acted on only when it identifies the process beyond doubt; otherwise nothing is signalled.
TEST_F(EngineGuardianTest, RecordsThatDoNotIdentifyTheEngineAreRefused) {
    using FieldChange = void (*)(RecordFields&);
    using ByteChange = void (*)(std::vector<uint8_t>&);
    struct Case {
        const char* name;
        FieldChange fields;
        ByteChange bytes;
        bool reclaimed;
    };
    const Case cases[] = {
        {"valid record", [](RecordFields&) {}, [](std::vector<uint8_t>&) {}, true},
        {"corrupt crc", [](RecordFields&) {}, [](std::vector<uint8_t>& b) { b[100] ^= 0x5A; }, false},
        {"short file", [](RecordFields&) {}, [](std::vector<uint8_t>& b) { b.resize(4000); }, false},
        {"long file", [](RecordFields&) {}, [](std::vector<uint8_t>& b) { b.push_back(0); }, false},
        {"other boot", [](RecordFields& f) { f.boot[0] ^= 1; }, [](std::vector<uint8_t>&) {}, false},
        {"other start time", [](RecordFields& f) { f.engineStart += 1; }, [](std::vector<uint8_t>&) {},
         false},
        {"other executable", [](RecordFields& f) { f.exe = "/usr/bin/true"; }, [](std::vector<uint8_t>&) {},
         false},
        {"other group", [](RecordFields& f) { f.enginePgid = getpgrp(); }, [](std::vector<uint8_t>&) {},
         false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The would-be leftover: a dummy engine leading its own group, started by the test.
        fs::path victimFile = root / (std::string(test.name) + ".victim");
        pid_t victim = spawnProcess(dummy(victimFile), -1, -1, true);
        spawned.push_back(victim);
        ASSERT_TRUE(eventually([&] { return fs::exists(victimFile); }));
        RecordFields fields;
        fields.enginePid = victim;
        fields.enginePgid = victim;
        fields.engineStart = procInfo(victim)->startTime;
        fields.boot = bootId();
        fields.exe = fs::read_symlink("/proc/" + std::to_string(victim) + "/exe").string();
        test.fields(fields);
        std::vector<uint8_t> encoded = encodeRecord(fields);
        test.bytes(encoded);
        fs::create_directories(stateDir);
        fs::permissions(stateDir, fs::perms::owner_all);
        writePrivate(stateDir / "inference.state", encoded);

        fs::path pidFile = root / (std::string(test.name) + ".pid");
        pid_t guardian = startGuardian(standardOptions(), dummy(pidFile));
        waitForEngine(pidFile);
        if (test.reclaimed) {
            EXPECT_TRUE(eventually([&] { return !alive(victim); }));
        } else {
            EXPECT_TRUE(alive(victim)) << "a process the record does not identify must not be signalled";
        }
        closeLease();
        EXPECT_EQ(exitCodeOf(guardian), 0);
        kill(victim, SIGKILL);
        waitpid(victim, nullptr, 0);
    }
}

TEST_F(EngineGuardianTest, BusyRoleLockExits65) {
    fs::create_directories(stateDir);
    fs::permissions(stateDir, fs::perms::owner_all);
    int lock = open((stateDir / "speech.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    fs::path pidFile = root / "engine.pid";
    pid_t guardian = startGuardian(standardOptions("speech"), dummy(pidFile));
    EXPECT_EQ(exitCodeOf(guardian), 65);
    EXPECT_FALSE(fs::exists(pidFile));
    close(lock);
}

TEST_F(EngineGuardianTest, OwnerMarkerIsHeldSharedWhileTheEngineRuns) {
    fs::path marker = root / ".owner";
    writePrivate(marker, {'x'});
    fs::path pidFile = root / "engine.pid";
    std::vector<std::string> options = standardOptions();
    options.insert(options.end(), {"--owner-marker", marker.string()});
    pid_t guardian = startGuardian(options, dummy(pidFile));
    waitForEngine(pidFile);
    int probe = open(marker.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0) << "the guardian holds a shared lock on the marker";
    EXPECT_EQ(flock(probe, LOCK_SH | LOCK_NB), 0);
    close(probe);
    closeLease();
    EXPECT_EQ(exitCodeOf(guardian), 0);
}

// Every failure the guardian reports before an engine runs, by its exit code.
TEST_F(EngineGuardianTest, FailuresReportTheirExitCodes) {
    fs::path marker = root / "marker";
    fs::path openMarker = root / "open-marker";
    fs::path heldMarker = root / "held-marker";
    fs::path realDir = root / "real";
    fs::path linkDir = root / "linked";
    fs::path lockDir = root / "lockdir";
    fs::path stateLinkDir = root / "statelink";
    writePrivate(marker, {'x'});
    writePrivate(openMarker, {'x'}, 0644);
    writePrivate(heldMarker, {'x'});
    fs::create_directories(realDir);
    fs::create_symlink(realDir, linkDir);
    fs::create_directories(lockDir);
    fs::permissions(lockDir, fs::perms::owner_all);
    writePrivate(lockDir / "inference.lock", {}, 0644);
    fs::create_directories(stateLinkDir);
    fs::permissions(stateLinkDir, fs::perms::owner_all);
    fs::create_symlink(marker, stateLinkDir / "inference.state");
    int held = open(heldMarker.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

    std::string parent = std::to_string(getpid());
    std::string state = stateDir.string();
    std::string engine = DUMMY_ENGINE_PATH;
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int code;
    };
    const std::vector<Case> cases = {
        {"no arguments", {}, 64},
        {"unknown role", {"--role", "other", "--state-dir", state, "--parent", parent, "--", engine}, 64},
        {"relative state dir",
         {"--role", "speech", "--state-dir", "rel", "--parent", parent, "--", engine},
         64},
        {"no engine", {"--role", "speech", "--state-dir", state, "--parent", parent, "--"}, 64},
        {"no parent", {"--role", "speech", "--state-dir", state, "--", engine}, 64},
        {"bad stop timeout",
         {"--role", "speech", "--state-dir", state, "--parent", parent, "--stop-timeout", "-1", "--", engine},
         64},
        {"unknown option",
         {"--role", "speech", "--state-dir", state, "--parent", parent, "--x", "1", "--", engine},
         64},
        {"state dir is a link",
         {"--role", "inference", "--state-dir", linkDir.string(), "--parent", parent, "--", engine},
         66},
        {"lock not private",
         {"--role", "inference", "--state-dir", lockDir.string(), "--parent", parent, "--", engine},
         66},
        {"state file is a link",
         {"--role", "inference", "--state-dir", stateLinkDir.string(), "--parent", parent, "--", engine},
         66},
        {"missing engine",
         {"--role", "speech", "--state-dir", state, "--parent", parent, "--", "/nonexistent/e"},
         67},
        {"missing marker",
         {"--role", "speech", "--state-dir", state, "--parent", parent, "--owner-marker",
          (root / "none").string(), "--", engine},
         68},
        {"marker not private",
         {"--role", "speech", "--state-dir", state, "--parent", parent, "--owner-marker", openMarker.string(),
          "--", engine},
         68},
        {"marker locked exclusively",
         {"--role", "speech", "--state-dir", state, "--parent", parent, "--owner-marker", heldMarker.string(),
          "--", engine},
         68},
        {"wrong parent", {"--role", "speech", "--state-dir", state, "--parent", "1", "--", engine}, 69},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::string> arguments = {GUARDIAN_PATH};
        arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
        pid_t guardian = spawnProcess(arguments, devNull, log);
        close(log);
        close(devNull);
        ASSERT_GT(guardian, 0);
        EXPECT_EQ(exitCodeOf(guardian), test.code);
    }
    close(held);
}

}  // namespace
