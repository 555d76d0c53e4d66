#pragma once

#include <QDialog>

class QLineEdit;

// Edits the rename draft; commit and cancel go back to the model, which closes the sheet.
class RenameSheet final : public QDialog {
    Q_OBJECT
  public:
    explicit RenameSheet(const QString& draft, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    void reject() override { emit cancelRequested(); }

  signals:
    void draftEdited(const QString& draft);
    void commitRequested();
    void cancelRequested();

  private:
    QLineEdit* field_;
};
