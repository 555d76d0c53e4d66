#pragma once

#include "App/SmokeTest/SmokeWalkContext.h"

#include <QString>

// The walk's snapshots: the names it must produce, and taking one so that the report can tell a file this run
// wrote from one left behind.
namespace SmokeSnapshots {

// The 29 fixed names, in the walk's order.
const QStringList& fixedNames();
// The fixed names followed by the context's locale snapshots.
QStringList expectedNames(const SmokeWalkContext& context);
// UISmokeTest::snapshot into the context's directory, recording the name in `written` when the write completed.
void take(SmokeWalkContext& context, const QString& name);

}  // namespace SmokeSnapshots
