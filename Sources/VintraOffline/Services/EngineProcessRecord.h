#pragma once
// The guardian's state record ("EngineProcesses/<role>.state"), read by the application when a guardian
// had to be killed: the engine it names is signalled only when the record still identifies it (same boot,
// same start time, same executable, leader of its own process group), so a recycled pid is never hit.
#include <QByteArray>
#include <QString>

#include <sys/types.h>
#include <cstdint>
#include <optional>

#include "Contracts/EngineProcessRecordFormat.h"

struct EngineProcessRecord : EngineProcessRecordData {
    static constexpr qsizetype size = recordSize;

    // Size, magic and CRC checked; nothing for anything else.
    static std::optional<EngineProcessRecord> decode(const QByteArray& bytes);
    // Reads "<stateDirectory>/<role>.state" privately and with a size bound; nothing when unusable.
    static std::optional<EngineProcessRecord> read(const QString& stateDirectory, const QString& role);

    // True when the engine it names is still exactly that process.
    bool identifiesLiveEngine() const;
    // Kills the engine's process group when the record identifies it, waiting at most `boundMilliseconds`
    // until no member is left running; true when the group is gone.
    bool killIdentifiedEngineGroup(int boundMilliseconds = 2000) const;
};

// Field 22 of /proc/<pid>/stat (start time in clock ticks since boot); nothing when the process is gone.
std::optional<uint64_t> processStartTime(pid_t pid);
