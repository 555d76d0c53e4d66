#pragma once

#include <QObject>
#include <QPointer>

#include "Model/ClassroomExport.h"

class AppModel;
class QWidget;

// The desktop side of the note export: the system clipboard, the save dialog and the document bytes.
//
// The model asks for the destination synchronously, but the dialog must not run a nested event loop. So
// the shell shows the dialog first (with open()), when the export sheet has closed after a confirmation,
// and only then lets the model finish the export; the model's question is answered with the choice made.
class DesktopNoteExport final : public QObject, public NoteExportIO {
    Q_OBJECT
  public:
    explicit DesktopNoteExport(QObject* parent = nullptr);

    void copyText(const QString& text) override;
    std::optional<QString> chooseSaveFile(const QString& proposedName, ClassroomExportFormat format) override;
    std::variant<QByteArray, QString> document(const Lecture& lecture, bool importantOnly,
                                               const ClassroomExportOptions& options) override;

    // Called when the export sheet has been dismissed: with confirmed options, shows the save dialog over
    // `window` and finishes the export when it is answered; otherwise finishes at once (nothing is saved).
    void finishAfterSheet(AppModel* model, QWidget* window);
    bool dialogOpen() const { return dialogOpen_; }
    // The name the dialog proposes for a lecture title and format (the model's own rule).
    static QString proposedName(const QString& title, ClassroomExportFormat format);

    // Tests answer the dialog themselves.
    std::function<void(const QString& proposed, ClassroomExportFormat,
                       std::function<void(std::optional<QString>)>)>
        presentDialog;

  private:
    void openDialog(QWidget* window, const QString& proposed, ClassroomExportFormat format,
                    std::function<void(std::optional<QString>)> answered);

    std::optional<QString> answer_;
    bool dialogOpen_ = false;
};
