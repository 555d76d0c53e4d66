#pragma once

#include <QString>

// What the menu commands' enablement and titles depend on, read from the model whenever it changes.
struct MenuState {
    bool listening = false;
    bool starting = false;
    bool stopping = false;
    bool importing = false;
    bool hasSelection = false;
    bool selectionHasCompletedRecord = false;
    bool selectionQueuedForSummary = false;
};

struct MenuCommands {
    static bool newLectureEnabled(const MenuState& state) {
        return !(state.listening || state.starting || state.stopping || state.importing);
    }
    static bool captureEnabled(const MenuState& state) {
        return !(state.starting || state.stopping || state.importing);
    }
    static bool summaryEnabled(const MenuState& state) {
        return state.hasSelection && state.selectionHasCompletedRecord && !state.selectionQueuedForSummary;
    }
    static QString captureTitleKey(const MenuState& state) {
        return state.listening ? QStringLiteral("ui.e223458ee3090dec")
                               : QStringLiteral("ui.3ba21902955c5889");
    }
};
