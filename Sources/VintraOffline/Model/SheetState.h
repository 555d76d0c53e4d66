#pragma once
// The four sheets over the main window as the model holds them: settings and account, each with its tab,
// the note export with the lecture it froze and the options its sheet confirmed, and rename with its
// draft. A flag says the sheet is asked for; SheetPresenter opens and closes the dialogs from the flags
// and writes a flag false when the user closes its sheet. Every field has a change signal emitted only on
// a real change; the note export's snapshot and options always tell. GUI thread only.
#include <QObject>
#include <QString>

#include <optional>

#include "Model/ClassroomExport.h"
#include "ZuvuruvUdar/Library.h"

// The note export sheet's frozen lecture.
struct NoteExportSnapshot {
    Lecture lecture;
    bool importantOnly = false;
};

class SheetState final : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    bool showSettings() const { return showSettings_; }
    void setShowSettings(bool value);
    int settingsTab() const { return settingsTab_; }
    void setSettingsTab(int value);
    bool showAccount() const { return showAccount_; }
    void setShowAccount(bool value);
    int accountTab() const { return accountTab_; }
    void setAccountTab(int value);
    bool showNoteExport() const { return showNoteExport_; }
    void setShowNoteExport(bool value);
    const std::optional<NoteExportSnapshot>& noteExportSnapshot() const { return noteExportSnapshot_; }
    const std::optional<ClassroomExportOptions>& confirmedNoteExportFormat() const { return confirmedExport_; }
    // The frozen lecture has a summary to offer.
    bool noteExportHasSummary() const {
        return noteExportSnapshot_ && noteExportSnapshot_->lecture.summary.has_value();
    }
    bool showRename() const { return showRename_; }
    void setShowRename(bool value);
    const QString& renameDraft() const { return renameDraft_; }
    void setRenameDraft(const QString& value);
    // No sheet is asked for.
    bool noneShown() const { return !showSettings_ && !showAccount_ && !showNoteExport_ && !showRename_; }

    // Freezes the lecture to export with no options confirmed yet, then asks for the export sheet.
    void openNoteExport(NoteExportSnapshot snapshot);
    // The sheet's options, then the sheet closes.
    void confirmNoteExport(const ClassroomExportOptions& options);
    // What the closed export sheet leaves: its snapshot and the options, when it confirmed any; both
    // are cleared.
    struct FinishedNoteExport {
        std::optional<NoteExportSnapshot> snapshot;
        std::optional<ClassroomExportOptions> options;
    };
    FinishedNoteExport finishNoteExport();

  signals:
    void showSettingsChanged();
    void settingsTabChanged();
    void showAccountChanged();
    void accountTabChanged();
    void showNoteExportChanged();
    void noteExportSnapshotChanged();
    void confirmedNoteExportFormatChanged();
    void showRenameChanged();
    void renameDraftChanged();

  private:
    template <typename T>
    void assign(T& field, const T& value, void (SheetState::*signal)());

    bool showSettings_ = false;
    int settingsTab_ = 0;
    bool showAccount_ = false;
    int accountTab_ = 0;
    bool showNoteExport_ = false;
    std::optional<NoteExportSnapshot> noteExportSnapshot_;
    std::optional<ClassroomExportOptions> confirmedExport_;
    bool showRename_ = false;
    QString renameDraft_;
};
