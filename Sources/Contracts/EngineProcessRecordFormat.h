#pragma once
// The engine guardian's state record and the identity check made on it, in one place for both of its
// users: the guardian writes the record and reclaims leftovers from it, the application reads it when it
// had to kill a guardian. Plain C++ and POSIX only, because the guardian has no Qt.
//
// Layout: 4176 bytes, little-endian, CRC-32 over the whole record with the CRC field zeroed.
//   0 magic "VOGST001" | 8 size | 12 CRC | 16 state | 20 guardian pid | 24 parent pid | 28 engine pid |
//   32 engine pgid | 36 wait status | 40 guardian start | 48 engine start | 56 updated (ns) | 64 boot id |
//   80 engine path (NUL-terminated, 4096 bytes)
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct EngineProcessRecordData {
    static constexpr size_t recordSize = 4176;
    static constexpr size_t enginePathCapacity = 4096;

    enum class State : uint32_t { starting = 1, running = 2, stopping = 3, stopped = 4, failed = 5 };

    State state = State::starting;
    int32_t guardianPid = 0;
    int32_t parentPid = 0;
    int32_t enginePid = 0;
    int32_t enginePgid = 0;
    int32_t waitStatus = -1;
    uint64_t guardianStart = 0;
    uint64_t engineStart = 0;
    int64_t updatedNanoseconds = 0;
    std::array<uint8_t, 16> bootId{};
    std::string enginePath;

    std::vector<uint8_t> encode() const;
    // Size, magic, CRC and state checked; nothing for anything else.
    static std::optional<EngineProcessRecordData> decode(const uint8_t* bytes, size_t size);
    // True when the engine the record names is still exactly that process: same boot, same start time,
    // same executable, leader of its own process group. A recycled pid of another program never passes.
    bool identifiesLiveEngine(const std::array<uint8_t, 16>& currentBootId) const;

  private:
    static constexpr char magic[8] = {'V', 'O', 'G', 'S', 'T', '0', '0', '1'};
    static constexpr size_t crcOffset = 12;
    static constexpr size_t pathOffset = 80;

    static uint32_t crc32(const uint8_t* data, size_t size);
    template <typename T>
    static void putLE(uint8_t* at, T value) {
        auto raw = static_cast<std::make_unsigned_t<T>>(value);
        for (size_t i = 0; i < sizeof(T); ++i) at[i] = static_cast<uint8_t>(raw >> (8 * i));
    }
    template <typename T>
    static T getLE(const uint8_t* at) {
        std::make_unsigned_t<T> raw = 0;
        for (size_t i = 0; i < sizeof(T); ++i) raw |= static_cast<std::make_unsigned_t<T>>(at[i]) << (8 * i);
        return static_cast<T>(raw);
    }
};

// What /proc tells about a process, read without Qt.
struct ProcProcessInfo {
    // Field 3 (state), field 5 (process group) and field 22 (start time in clock ticks since boot) of
    // /proc/<pid>/stat.
    struct Stat {
        char state = '?';
        pid_t group = 0;
        uint64_t startTime = 0;
    };

    static std::optional<std::string> readSmallFile(const std::string& path, size_t limit);
    static std::optional<Stat> stat(pid_t pid);
    // True while a process of the group has not exited (a zombie has; it only waits to be reaped).
    static bool groupHasLiveMember(pid_t group);
    static std::optional<std::string> executablePath(pid_t pid);
    static std::optional<std::array<uint8_t, 16>> bootId();
};

// Ends a whole process group: kill() only queues SIGKILL, and on a busy machine members run on until the
// kernel gets round to ending them, so a caller that returned at once could report a stopped engine whose
// group still runs. Sends SIGKILL again until /proc shows no live member, for at most `boundMilliseconds`;
// true when the group is gone. The caller must know the group is its own: the guardian keeps the leader
// unreaped meanwhile, so the group id cannot be reused.
bool killProcessGroupUntilGone(pid_t group, int boundMilliseconds);

// ---------------------------------------------------------------------------------------------------------

inline uint32_t EngineProcessRecordData::crc32(const uint8_t* data, size_t size) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> entries{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

inline std::vector<uint8_t> EngineProcessRecordData::encode() const {
    std::vector<uint8_t> bytes(recordSize, 0);
    std::memcpy(bytes.data(), magic, sizeof magic);
    putLE<uint32_t>(&bytes[8], recordSize);
    putLE<uint32_t>(&bytes[16], static_cast<uint32_t>(state));
    putLE<int32_t>(&bytes[20], guardianPid);
    putLE<int32_t>(&bytes[24], parentPid);
    putLE<int32_t>(&bytes[28], enginePid);
    putLE<int32_t>(&bytes[32], enginePgid);
    putLE<int32_t>(&bytes[36], waitStatus);
    putLE<uint64_t>(&bytes[40], guardianStart);
    putLE<uint64_t>(&bytes[48], engineStart);
    putLE<int64_t>(&bytes[56], updatedNanoseconds);
    std::memcpy(&bytes[64], bootId.data(), bootId.size());
    // One byte always stays NUL, so the stored path is terminated however long it was.
    std::memcpy(&bytes[pathOffset], enginePath.data(), std::min(enginePath.size(), enginePathCapacity - 1));
    putLE<uint32_t>(&bytes[crcOffset], crc32(bytes.data(), bytes.size()));
    return bytes;
}

inline std::optional<EngineProcessRecordData> EngineProcessRecordData::decode(const uint8_t* bytes,
                                                                              size_t size) {
    if (size != recordSize || std::memcmp(bytes, magic, sizeof magic) != 0) return std::nullopt;
    if (getLE<uint32_t>(bytes + 8) != recordSize) return std::nullopt;
    std::vector<uint8_t> zeroed(bytes, bytes + size);
    putLE<uint32_t>(&zeroed[crcOffset], 0);
    if (crc32(zeroed.data(), zeroed.size()) != getLE<uint32_t>(bytes + crcOffset)) return std::nullopt;
    uint32_t stateValue = getLE<uint32_t>(bytes + 16);
    if (stateValue < 1 || stateValue > 5) return std::nullopt;
    EngineProcessRecordData record;
    record.state = static_cast<State>(stateValue);
    record.guardianPid = getLE<int32_t>(bytes + 20);
    record.parentPid = getLE<int32_t>(bytes + 24);
    record.enginePid = getLE<int32_t>(bytes + 28);
    record.enginePgid = getLE<int32_t>(bytes + 32);
    record.waitStatus = getLE<int32_t>(bytes + 36);
    record.guardianStart = getLE<uint64_t>(bytes + 40);
    record.engineStart = getLE<uint64_t>(bytes + 48);
    record.updatedNanoseconds = getLE<int64_t>(bytes + 56);
    std::memcpy(record.bootId.data(), bytes + 64, record.bootId.size());
    const char* path = reinterpret_cast<const char*>(bytes + pathOffset);
    record.enginePath.assign(path, strnlen(path, enginePathCapacity));
    return record;
}

inline bool EngineProcessRecordData::identifiesLiveEngine(
    const std::array<uint8_t, 16>& currentBootId) const {
    pid_t pid = enginePid;
    if (pid <= 1 || pid == getpid()) return false;
    if (bootId != currentBootId) return false;
    if (kill(pid, 0) != 0) return false;
    auto stat = ProcProcessInfo::stat(pid);
    if (!stat || stat->state == 'Z' || stat->startTime != engineStart) return false;
    auto exe = ProcProcessInfo::executablePath(pid);
    if (!exe || *exe != enginePath) return false;
    return getpgid(pid) == enginePgid && enginePgid == pid;
}

// ---------------------------------------------------------------------------------------------------------

inline std::optional<std::string> ProcProcessInfo::readSmallFile(const std::string& path, size_t limit) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    std::string content;
    char buffer[1024];
    while (content.size() < limit) {
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        content.append(buffer, static_cast<size_t>(count));
    }
    close(fd);
    if (content.size() > limit) content.resize(limit);
    return content;
}

// The command name in field 2 may contain spaces and parentheses, so fields are counted after the last ')'.
inline std::optional<ProcProcessInfo::Stat> ProcProcessInfo::stat(pid_t pid) {
    auto content = readSmallFile("/proc/" + std::to_string(pid) + "/stat", 4096);
    if (!content) return std::nullopt;
    size_t close = content->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::vector<std::string_view> fields;
    std::string_view rest(*content);
    rest.remove_prefix(close + 1);
    while (!rest.empty()) {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        size_t end = rest.find(' ');
        if (end == std::string_view::npos) end = rest.size();
        if (end > 0) fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    // fields[0] is field 3 (state); field 22 is fields[19].
    if (fields.size() < 20 || fields[0].empty()) return std::nullopt;
    Stat stat;
    stat.state = fields[0][0];
    std::string groupText(fields[2]);
    char* groupEnd = nullptr;
    errno = 0;
    const long group = strtol(groupText.c_str(), &groupEnd, 10);
    if (errno != 0 || *groupEnd != '\0') return std::nullopt;
    stat.group = static_cast<pid_t>(group);
    std::string startText(fields[19]);
    char* end = nullptr;
    errno = 0;
    stat.startTime = strtoull(startText.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return std::nullopt;
    return stat;
}

inline std::optional<std::string> ProcProcessInfo::executablePath(pid_t pid) {
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::vector<char> buffer(EngineProcessRecordData::enginePathCapacity);
    ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return std::nullopt;
    return std::string(buffer.data(), static_cast<size_t>(length));
}

inline std::optional<std::array<uint8_t, 16>> ProcProcessInfo::bootId() {
    auto text = readSmallFile("/proc/sys/kernel/random/boot_id", 64);
    if (!text) return std::nullopt;
    std::array<uint8_t, 16> id{};
    size_t filled = 0;
    int high = -1;
    for (char c : *text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            continue;
        if (filled >= id.size()) return std::nullopt;
        if (high < 0) {
            high = digit;
        } else {
            id[filled++] = static_cast<uint8_t>(high << 4 | digit);
            high = -1;
        }
    }
    if (filled != id.size()) return std::nullopt;
    return id;
}

inline bool ProcProcessInfo::groupHasLiveMember(pid_t group) {
    DIR* proc = opendir("/proc");
    if (!proc) return kill(-group, 0) == 0;  // no /proc: a zombie then counts as live, which only waits longer
    bool live = false;
    while (dirent* entry = readdir(proc)) {
        const char* name = entry->d_name;
        if (*name < '1' || *name > '9') continue;
        char* end = nullptr;
        const long pid = strtol(name, &end, 10);
        if (*end != '\0') continue;
        auto info = stat(static_cast<pid_t>(pid));
        if (info && info->group == group && info->state != 'Z' && info->state != 'X') {
            live = true;
            break;
        }
    }
    closedir(proc);
    return live;
}

inline bool killProcessGroupUntilGone(pid_t group, int boundMilliseconds) {
    if (group <= 1) return false;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (kill(-group, SIGKILL) != 0 && errno == ESRCH) return true;
        if (!ProcProcessInfo::groupHasLiveMember(group)) return true;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t elapsedMs =
            (static_cast<int64_t>(now.tv_sec) - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsedMs >= boundMilliseconds) return false;
        timespec pause{0, 10 * 1000000L};
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }
}
