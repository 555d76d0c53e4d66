#include "Services/EngineProcessRecord.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QFile>
#include <cstring>
#include <vector>

#include "ZuvuruvUdar/PrivateCommerceFiles.h"

namespace {

uint32_t crc32(const uint8_t* data, size_t size) {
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

template <typename T>
T littleEndian(const uint8_t* at) {
    std::make_unsigned_t<T> raw = 0;
    for (size_t i = 0; i < sizeof(T); ++i) raw |= static_cast<std::make_unsigned_t<T>>(at[i]) << (8 * i);
    return static_cast<T>(raw);
}

QByteArray smallProcFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(4096);
}

std::optional<QByteArray> executablePath(pid_t pid) {
    std::vector<char> buffer(4096);
    QByteArray link = QByteArray("/proc/") + QByteArray::number(pid) + "/exe";
    ssize_t length = readlink(link.constData(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return std::nullopt;
    return QByteArray(buffer.data(), static_cast<qsizetype>(length));
}

}  // namespace

std::optional<uint64_t> processStartTime(pid_t pid) {
    QByteArray stat = smallProcFile(QStringLiteral("/proc/%1/stat").arg(pid));
    qsizetype close = stat.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // fields[0] is field 3 (the state); a zombie has no process behind it any more.
    if (fields.size() < 20 || fields[0] == "Z") return std::nullopt;
    bool ok = false;
    uint64_t start = fields[19].toULongLong(&ok);
    return ok ? std::optional<uint64_t>(start) : std::nullopt;
}

std::optional<std::array<uint8_t, 16>> currentBootId() {
    QByteArray hex = smallProcFile(QStringLiteral("/proc/sys/kernel/random/boot_id")).trimmed();
    hex.replace('-', "");
    QByteArray raw = QByteArray::fromHex(hex);
    if (raw.size() != 16) return std::nullopt;
    std::array<uint8_t, 16> id{};
    std::memcpy(id.data(), raw.constData(), 16);
    return id;
}

std::optional<EngineProcessRecord> EngineProcessRecord::decode(const QByteArray& bytes) {
    if (bytes.size() != size || !bytes.startsWith("VOGST001")) return std::nullopt;
    const auto* raw = reinterpret_cast<const uint8_t*>(bytes.constData());
    if (littleEndian<uint32_t>(raw + 8) != size) return std::nullopt;
    QByteArray zeroed = bytes;
    std::memset(zeroed.data() + 12, 0, 4);
    if (crc32(reinterpret_cast<const uint8_t*>(zeroed.constData()), static_cast<size_t>(zeroed.size())) !=
        littleEndian<uint32_t>(raw + 12)) {
        return std::nullopt;
    }
    uint32_t state = littleEndian<uint32_t>(raw + 16);
    if (state < 1 || state > 5) return std::nullopt;
    EngineProcessRecord record;
    record.state = static_cast<State>(state);
    record.guardianPid = littleEndian<int32_t>(raw + 20);
    record.parentPid = littleEndian<int32_t>(raw + 24);
    record.enginePid = littleEndian<int32_t>(raw + 28);
    record.enginePgid = littleEndian<int32_t>(raw + 32);
    record.waitStatus = littleEndian<int32_t>(raw + 36);
    record.guardianStart = littleEndian<uint64_t>(raw + 40);
    record.engineStart = littleEndian<uint64_t>(raw + 48);
    record.updatedNanoseconds = littleEndian<int64_t>(raw + 56);
    std::memcpy(record.bootId.data(), raw + 64, 16);
    const char* path = bytes.constData() + 80;
    record.enginePath = QByteArray(path, static_cast<qsizetype>(strnlen(path, 4096)));
    return record;
}

std::optional<EngineProcessRecord> EngineProcessRecord::read(const QString& stateDirectory,
                                                             const QString& role) {
    try {
        return decode(PrivateCommerceFiles::read(stateDirectory + "/" + role + ".state", size + 1));
    } catch (...) {
        return std::nullopt;  // missing, not private or too long: it identifies nothing
    }
}

bool EngineProcessRecord::identifiesLiveEngine() const {
    pid_t pid = enginePid;
    if (pid <= 1 || pid == getpid()) return false;
    auto boot = currentBootId();
    if (!boot || *boot != bootId) return false;
    if (kill(pid, 0) != 0) return false;
    auto start = processStartTime(pid);
    if (!start || *start != engineStart) return false;
    auto exe = executablePath(pid);
    if (!exe || *exe != enginePath) return false;
    return getpgid(pid) == enginePgid && enginePgid == pid;
}

bool EngineProcessRecord::killIdentifiedEngineGroup() const {
    if (!identifiesLiveEngine()) return false;
    return kill(-enginePgid, SIGKILL) == 0;
}
