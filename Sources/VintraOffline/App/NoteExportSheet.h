#pragma once

#include <QDialog>

#include "Model/ClassroomExport.h"

class QButtonGroup;
class QCheckBox;

// The note export options: format, content and whether the summary is included. It starts at DOCX,
// bilingual, no summary every time; export hands the current choice back, cancel hands back nothing. It
// never saves anything itself.
class NoteExportSheet final : public QDialog {
    Q_OBJECT
  public:
    NoteExportSheet(const QString& title, bool hasSummary, QWidget* parent = nullptr);
    ClassroomExportOptions options() const { return options_; }
    void setFormat(ClassroomExportFormat format);
    void setContent(NoteExportContent content);

    // Escape and the window's close ask to cancel; the sheet closes only when the model says so.
    void reject() override { emit cancelRequested(); }

  signals:
    void exportRequested(const ClassroomExportOptions& options);
    void cancelRequested();

  private:
    ClassroomExportOptions options_;
    QButtonGroup* formats_;
    QButtonGroup* contents_;
    QCheckBox* summary_;
};
