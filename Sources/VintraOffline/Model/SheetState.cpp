#include "Model/SheetState.h"

template <typename T>
void SheetState::assign(T& field, const T& value, void (SheetState::*signal)()) {
    if (field == value) return;
    field = value;
    emit(this->*signal)();
}

void SheetState::setShowSettings(bool value) {
    assign(showSettings_, value, &SheetState::showSettingsChanged);
}
void SheetState::setSettingsTab(int value) {
    assign(settingsTab_, value, &SheetState::settingsTabChanged);
}
void SheetState::setShowAccount(bool value) {
    assign(showAccount_, value, &SheetState::showAccountChanged);
}
void SheetState::setAccountTab(int value) {
    assign(accountTab_, value, &SheetState::accountTabChanged);
}
void SheetState::setShowNoteExport(bool value) {
    assign(showNoteExport_, value, &SheetState::showNoteExportChanged);
}
void SheetState::setShowRename(bool value) {
    assign(showRename_, value, &SheetState::showRenameChanged);
}
void SheetState::setRenameDraft(const QString& value) {
    assign(renameDraft_, value, &SheetState::renameDraftChanged);
}

void SheetState::openNoteExport(NoteExportSnapshot snapshot) {
    noteExportSnapshot_ = std::move(snapshot);
    emit noteExportSnapshotChanged();
    confirmedExport_.reset();
    emit confirmedNoteExportFormatChanged();
    setShowNoteExport(true);
}

void SheetState::confirmNoteExport(const ClassroomExportOptions& options) {
    confirmedExport_ = options;
    emit confirmedNoteExportFormatChanged();
    setShowNoteExport(false);
}

SheetState::FinishedNoteExport SheetState::finishNoteExport() {
    FinishedNoteExport finished{std::move(noteExportSnapshot_), std::move(confirmedExport_)};
    noteExportSnapshot_.reset();
    confirmedExport_.reset();
    emit noteExportSnapshotChanged();
    emit confirmedNoteExportFormatChanged();
    return finished;
}
