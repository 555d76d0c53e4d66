#pragma once

#include <QString>
#include <QtGlobal>

// The decisions of the main window's top bar, free of widgets so they can be checked as tables.

// Below this much physical memory (16 GiB) the local models cannot run; exactly 16 GiB is enough.
inline constexpr quint64 kMinimumModelMemory = quint64(1) << 34;

struct StatusPillState {
    QString textKey;
    bool active = false;
    friend bool operator==(const StatusPillState&, const StatusPillState&) = default;
};

// The memory notice wins over every engine state; while connecting the pill says so (its dot still shows
// an engine that is ready from before); afterwards it tells ready or not ready.
StatusPillState statusPillState(quint64 physicalMemory, bool connecting, bool engineReady);
