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

// Whether the snapshot `name` counts: this run's write of it completed (`written`), and "<name>.png" in the
// directory is still a regular, non-empty file beginning with the PNG signature, modified at or after the
// start time.
bool isPresent(const SmokeWalkContext& context, const QString& name);

// Counts the present snapshots, writes "result.json", prints "UI_SMOKE_OK|UI_SMOKE_FAILED screenshots=N
// records=M" on `console` (flushed), then calls `exitProcess` with 0 when every snapshot is present, else 1.
// The console word and the exit follow the count alone; the probes' outcomes only change "success".
Outcome finish(const SmokeWalkContext& context, qint64 records, QTextStream& console,
               const std::function<void(int)>& exitProcess);

// The exit the application's walk passes to finish: flushes standard output and ends the event loop with
// `code` once control is back in it, so main returns the code.
void exitApplication(int code);

}  // namespace SmokeReport
