#pragma once
// How much installed memory the offline speech and translation models need, and how much this machine has.
//
// "Installed" is what the machine was built with, not what the kernel has left after its own
// reservations: MemTotal and sysconf(_SC_PHYS_PAGES) report a few hundred MiB less than installed, so a
// 16 GiB machine would fail a 16 GiB bar on them. The memory-block tree in sysfs counts whole blocks, which
// gives the installed size; sysconf is only the fallback where that tree is missing.
#include <QString>

#include <cstdint>
#include <optional>

class ModelHardwareRequirements {
  public:
    ModelHardwareRequirements() = delete;

    static constexpr std::uint64_t minimumMemoryBytes = 17179869184ULL;  // 16 GiB

    // Returns when totalMemoryBytes is at least minimumMemoryBytes; otherwise throws
    // CommerceError::insufficientPhysicalMemory().
    static void validate(std::uint64_t totalMemoryBytes);

    // The installed memory: memoryFromBlocks(sysRoot), else memoryFromSysconf().
    static std::uint64_t installedMemoryBytes(const QString& sysRoot = QStringLiteral("/sys"));

    // Online memory blocks times the block size, from <sysRoot>/devices/system/memory: the block size is
    // the hexadecimal number in "block_size_bytes", and a block counts when its "online" file holds 1.
    // Absent when the tree is missing, unreadable or malformed, or holds no online block.
    static std::optional<std::uint64_t> memoryFromBlocks(const QString& sysRoot);

    // Physical pages times the page size, as the C library reports them (0 when it cannot).
    static std::uint64_t memoryFromSysconf();
};
