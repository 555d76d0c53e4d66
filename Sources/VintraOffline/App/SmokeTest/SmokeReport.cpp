#include "App/SmokeTest/SmokeReport.h"

#include "App/SmokeTest/SmokeSnapshots.h"

namespace SmokeReport {

// Placeholder: counts nothing as present yet.
Outcome finish(const SmokeWalkContext& context, qint64 records, QTextStream& console,
               const std::function<void(int)>& exitProcess) {
    Outcome outcome;
    outcome.expected = int(SmokeSnapshots::expectedNames(context).size());
    console << "UI_SMOKE_FAILED screenshots=0 records=" << records << Qt::endl;
    if (exitProcess) exitProcess(1);
    return outcome;
}

}  // namespace SmokeReport
