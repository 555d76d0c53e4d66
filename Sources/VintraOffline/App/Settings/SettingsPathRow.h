#pragma once
// One labelled path of the engine settings: the title, an entry and a browse button. Typing writes at
// once (no trimming or checks; an emptied entry stores the empty text); browsing opens a non-native file
// dialog, window-modal, and writes the chosen path only when the user confirms.
#include <QFileDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>


class QLabel;
class QLineEdit;
class QPushButton;

class SettingsPathRow final : public QWidget {
    Q_OBJECT
  public:
    enum class Choice { files, folders, filesOrFolders };

    SettingsPathRow(const QString& title, Choice choice, QWidget* parent = nullptr);

    // Shows the stored path (never emits pathEdited).
    void setPath(const QString& path);
    QString path() const;
    Choice choice() const { return choice_; }
    QLineEdit* field() const { return field_; }
    QLabel* title() const { return title_; }
    QPushButton* browseButton() const { return browse_; }
    // The browse dialog while it is open.
    QFileDialog* dialog() const { return dialog_; }

  signals:
    void pathEdited(const QString& path);

  private:
    void openDialog();

    Choice choice_;
    QLabel* title_ = nullptr;
    QLineEdit* field_ = nullptr;
    QPushButton* browse_ = nullptr;
    QPointer<QFileDialog> dialog_;
};
