#pragma once

#include <QFileDialog>
#include <QObject>
#include <QPointer>

#include "Model/ClassroomExport.h"

class QWidget;

// The desktop side of the note export: the system clipboard, the save dialog and the document bytes.
// The save dialog is window-modal over the main window and opened with open(), so no nested event loop
// runs: the model's export awaits its answer.
class DesktopNoteExport final : public QObject, public NoteExportIO {
    Q_OBJECT
  public:
    explicit DesktopNoteExport(QObject* parent = nullptr);

    // The window the save dialog attaches to.
    void setWindow(QWidget* window) { window_ = window; }

    void copyText(const QString& text) override;
    QCoro::Task<std::optional<QString>> chooseSaveFile(const QString& proposedName, ClassroomExportFormat format,
                                                       std::shared_ptr<CancelToken> cancel) override;
    std::variant<QByteArray, QString> document(const Lecture& lecture, bool importantOnly,
                                               const ClassroomExportOptions& options) override;

    // The save dialog while it waits for the user, else null.
    QFileDialog* dialog() const { return dialog_; }
    bool dialogOpen() const { return dialog_ && dialog_->isVisible(); }
    // The name the dialog proposes for a lecture title and format (the model's own rule).
    static QString proposedName(const QString& title, ClassroomExportFormat format);

  private:
    QFileDialog* makeDialog(const QString& proposed, ClassroomExportFormat format);

    QPointer<QWidget> window_;
    QPointer<QFileDialog> dialog_;
};
