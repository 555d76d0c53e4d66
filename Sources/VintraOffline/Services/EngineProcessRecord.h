#pragma once
// The guardian's state record ("EngineProcesses/<role>.state"), read by the application when a guardian
// had to be killed: the engine it names is signalled only when the record still identifies it (same boot,
// same start time, same executable, leader of its own process group), so a recycled pid is never hit.
#include <QByteArray>
#include <QString>

#include <sys/types.h>
#include <array>
#include <cstdint>
#include <optional>

struct EngineProcessRecord {
    static constexpr qsizetype size = 4176;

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
    QByteArray enginePath;

    // Size, magic and CRC checked; nothing for anything else.
    static std::optional<EngineProcessRecord> decode(const QByteArray& bytes);
    // Reads "<stateDirectory>/<role>.state" privately and with a size bound; nothing when unusable.
    static std::optional<EngineProcessRecord> read(const QString& stateDirectory, const QString& role);

    // True when the engine it names is still exactly that process.
    bool identifiesLiveEngine() const;
    // Kills the engine's process group when the record identifies it; returns whether it did.
    bool killIdentifiedEngineGroup() const;
};

// Field 22 of /proc/<pid>/stat (start time in clock ticks since boot); nothing when the process is gone.
std::optional<uint64_t> processStartTime(pid_t pid);
std::optional<std::array<uint8_t, 16>> currentBootId();
