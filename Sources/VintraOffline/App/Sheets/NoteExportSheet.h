#pragma once

#include <QDialog>

#include "Model/ClassroomExport.h"

class ExportContentOption;
class ExportFormatCard;
class QButtonGroup;
class QCheckBox;
class QLabel;

// The note export options: format, content and whether the summary is included. It starts at DOCX,
// bilingual, no summary every time it is made; export hands the current choice back, cancel hands back
// nothing. It never saves anything itself and never closes itself: the model's flag decides.
class NoteExportSheet final : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kWidth = 620;

    NoteExportSheet(const QString& title, bool hasSummary, QWidget* parent = nullptr);
    ClassroomExportOptions options() const { return options_; }
    void setFormat(ClassroomExportFormat format);
    void setContent(NoteExportContent content);

    QList<ExportFormatCard*> formatCards() const;
    QList<ExportContentOption*> contentOptions() const;
    QCheckBox* summaryBox() const { return summary_; }
    // The subtitle, whose hover help is the lecture's title.
    QLabel* subtitle() const { return subtitle_; }

    // Escape and the window's close ask to cancel; the sheet closes only when the model says so.
    void reject() override { emit cancelRequested(); }

  signals:
    void exportRequested(const ClassroomExportOptions& options);
    void cancelRequested();

  private:
    QLayout* buildFormats();
    QLayout* buildContents();
    QLayout* buildSummary(bool hasSummary);
    QLayout* buildButtons();

    ClassroomExportOptions options_;
    QButtonGroup* formats_ = nullptr;
    QButtonGroup* contents_ = nullptr;
    QCheckBox* summary_ = nullptr;
    QLabel* subtitle_ = nullptr;
};
