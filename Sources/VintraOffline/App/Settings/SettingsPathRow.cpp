#include "App/Settings/SettingsPathRow.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "App/LiveViewKit.h"
#include "App/Settings/SettingsLabels.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

// A file dialog that may also take a folder: confirming with a folder selected takes that folder
// instead of entering it, as a file dialog does.
class PathChoiceDialog final : public QFileDialog {
  public:
    PathChoiceDialog(QWidget* parent, bool foldersToo) : QFileDialog(parent), foldersToo_(foldersToo) {}

    void accept() override {
        const QStringList selected = selectedFiles();
        if (foldersToo_ && selected.size() == 1 && QFileInfo(selected.front()).isDir()) {
            chosen_ = selected.front();
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }
    // The folder accept() took, or nothing.
    const QString& chosenFolder() const { return chosen_; }

  private:
    bool foldersToo_;
    QString chosen_;
};

}  // namespace

SettingsPathRow::SettingsPathRow(const QString& title, Choice choice, QWidget* parent)
    : QWidget(parent), choice_(choice) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    title_ = settingsLabel(title, 10, QFont::Medium, Theme::muted(), this);
    column->addWidget(title_);
    auto* row = new QHBoxLayout;
    field_ = new QLineEdit(this);
    field_->setFont(Theme::font(11));
    setKeyPlaceholder(field_, QStringLiteral("ui.2071377d6b4612c9"));
    connect(field_, &QLineEdit::textEdited, this, &SettingsPathRow::pathEdited);
    row->addWidget(field_, 1);
    browse_ = new QPushButton(this);
    setKeyText(browse_, QStringLiteral("ui.c11330b85234f9c0"));
    browse_->setFont(Theme::font(11));
    connect(browse_, &QPushButton::clicked, this, &SettingsPathRow::openDialog);
    row->addWidget(browse_);
    column->addLayout(row);
}

void SettingsPathRow::setPath(const QString& path) {
    if (field_->text() != path) field_->setText(path);
}

QString SettingsPathRow::path() const {
    return field_->text();
}

void SettingsPathRow::openDialog() {
    if (dialog_) return;
    auto* dialog = new PathChoiceDialog(this, choice_ == Choice::filesOrFolders);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (choice_ == Choice::folders) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    const QFileInfo current(field_->text());
    if (!field_->text().isEmpty()) dialog->setDirectory(current.isDir() ? current.filePath() : current.path());
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        QString chosen = dialog->chosenFolder();
        if (chosen.isEmpty()) {
            const QStringList selected = dialog->selectedFiles();
            if (selected.isEmpty()) return;
            chosen = selected.front();
        }
        field_->setText(chosen);
        emit pathEdited(chosen);
    });
    dialog_ = dialog;
    dialog->open();
}
