#include "Services/EngineProcessRecord.h"

#include <signal.h>

#include "ZuvuruvUdar/PrivateCommerceFiles.h"

std::optional<uint64_t> processStartTime(pid_t pid) {
    auto stat = ProcProcessInfo::stat(pid);
    // A zombie has no process behind it any more.
    if (!stat || stat->state == 'Z') return std::nullopt;
    return stat->startTime;
}

std::optional<EngineProcessRecord> EngineProcessRecord::decode(const QByteArray& bytes) {
    auto data = EngineProcessRecordData::decode(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                                static_cast<size_t>(bytes.size()));
    if (!data) return std::nullopt;
    EngineProcessRecord record;
    static_cast<EngineProcessRecordData&>(record) = std::move(*data);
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
    auto boot = ProcProcessInfo::bootId();
    return boot && EngineProcessRecordData::identifiesLiveEngine(*boot);
}

bool EngineProcessRecord::killIdentifiedEngineGroup(int boundMilliseconds) const {
    if (!identifiesLiveEngine()) return false;
    return killProcessGroupUntilGone(enginePgid, boundMilliseconds);
}
