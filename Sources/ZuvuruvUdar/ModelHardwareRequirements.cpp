#include "ZuvuruvUdar/ModelHardwareRequirements.h"

#include <QDir>
#include <QRegularExpression>

#include <unistd.h>

#include <cctype>
#include <limits>

#include "ZuvuruvUdar/BoundedFileRead.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/RegexText.h"

namespace {

// sysfs attribute files are a line of text; anything longer is not what we expect.
constexpr qint64 attributeLimit = 64;

std::optional<QByteArray> readAttribute(const QString& path) {
    try {
        return readFileBounded(path, attributeLimit).trimmed();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::uint64_t> parseHex(const QByteArray& text) {
    QByteArray digits = text;
    if (digits.startsWith("0x") || digits.startsWith("0X")) digits = digits.mid(2);
    if (digits.isEmpty() || digits.size() > 16) return std::nullopt;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok, 16);
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace

void ModelHardwareRequirements::validate(std::uint64_t totalMemoryBytes) {
    if (totalMemoryBytes < minimumMemoryBytes) throw CommerceError::insufficientPhysicalMemory();
}

std::uint64_t ModelHardwareRequirements::installedMemoryBytes(const QString& sysRoot) {
    if (const std::optional<std::uint64_t> blocks = memoryFromBlocks(sysRoot)) return *blocks;
    return memoryFromSysconf();
}

std::optional<std::uint64_t> ModelHardwareRequirements::memoryFromBlocks(const QString& sysRoot) {
    const QString memoryDirectory = sysRoot + QStringLiteral("/devices/system/memory");
    const std::optional<QByteArray> blockSizeText =
        readAttribute(memoryDirectory + QStringLiteral("/block_size_bytes"));
    if (!blockSizeText) return std::nullopt;
    const std::optional<std::uint64_t> blockSize = parseHex(*blockSizeText);
    if (!blockSize || *blockSize == 0) return std::nullopt;

    static const QRegularExpression blockName = wholeTextPattern(QStringLiteral("memory[0-9]+"));
    const QStringList entries =
        QDir(memoryDirectory).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    std::uint64_t onlineBlocks = 0;
    for (const QString& entry : entries) {
        if (!matchesWholeText(blockName, entry)) continue;
        const std::optional<QByteArray> online =
            readAttribute(memoryDirectory + u'/' + entry + QStringLiteral("/online"));
        if (online && *online == "1") ++onlineBlocks;
    }
    if (onlineBlocks == 0) return std::nullopt;
    if (onlineBlocks > std::numeric_limits<std::uint64_t>::max() / *blockSize) return std::nullopt;
    return onlineBlocks * *blockSize;
}

std::uint64_t ModelHardwareRequirements::memoryFromSysconf() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}
