#pragma once

#include "App/SmokeTest/SmokeWalkContext.h"

#include <QTextStream>

#include <functional>

// The end of the walk: which expected snapshots are present, "result.json", the console line and the exit.
namespace SmokeReport {

struct Outcome {
    int present = 0;
    int expected = 0;
    bool allShot = false;
    bool success = false;
};

// Counts the present snapshots, writes "result.json", prints "UI_SMOKE_OK|UI_SMOKE_FAILED screenshots=N
// records=M" on `console` (flushed), then calls `exitProcess` with 0 when every snapshot is present, else 1.
Outcome finish(const SmokeWalkContext& context, qint64 records, QTextStream& console,
               const std::function<void(int)>& exitProcess);

}  // namespace SmokeReport
