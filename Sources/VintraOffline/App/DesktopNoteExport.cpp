#include "App/DesktopNoteExport.h"

#include "Export/ClassroomNoteExport.h"
#include "Model/AppModel.h"
#include "Services/ExportFileName.h"
#include "ZuvuruvUdar/L10n.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QStandardPaths>

DesktopNoteExport::DesktopNoteExport(QObject* parent) : QObject(parent) {}

void DesktopNoteExport::copyText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

std::optional<QString> DesktopNoteExport::chooseSaveFile(const QString&, ClassroomExportFormat) {
    // Answered once, with what the user chose in the dialog shown before the model was asked.
    auto answer = std::move(answer_);
    answer_.reset();
    return answer;
}

std::variant<QByteArray, QString> DesktopNoteExport::document(const Lecture& lecture, bool importantOnly,
                                                              const ClassroomExportOptions& options) {
    const ExportBytes bytes = ClassroomNoteExport::bytes(options.format, lecture, importantOnly,
                                                         options.content, options.includeSummary);
    if (!bytes.ok()) return L10n::t(bytes.errorKey);
    return bytes.bytes;
}

QString DesktopNoteExport::proposedName(const QString& title, ClassroomExportFormat format) {
    return exportFileName(title, rawValue(format), L10n::t(QStringLiteral("ui.5af7fe01135bc13b")));
}

void DesktopNoteExport::finishAfterSheet(AppModel* model, QWidget* window) {
    if (model == nullptr || dialogOpen_) return;
    const auto& snapshot = model->noteExportSnapshot();
    const auto& options = model->confirmedNoteExportFormat();
    if (!snapshot || !options) {
        model->finishNoteExport();
        return;
    }
    const ClassroomExportFormat format = options->format;
    dialogOpen_ = true;
    QPointer<AppModel> weak(model);
    auto answered = [this, weak](std::optional<QString> path) {
        dialogOpen_ = false;
        if (!weak) return;
        answer_ = std::move(path);
        weak->finishNoteExport();
        answer_.reset();
    };
    const QString proposed = proposedName(snapshot->lecture.title, format);
    if (presentDialog) {
        presentDialog(proposed, format, std::move(answered));
    } else {
        openDialog(window, proposed, format, std::move(answered));
    }
}

void DesktopNoteExport::openDialog(QWidget* window, const QString& proposed, ClassroomExportFormat format,
                                   std::function<void(std::optional<QString>)> answered) {
    auto* dialog = new QFileDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setMimeTypeFilters({mimeType(format)});
    dialog->setDefaultSuffix(rawValue(format));
    dialog->setOption(QFileDialog::DontUseNativeDialog, false);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    dialog->setDirectory(documents.isEmpty() ? QDir::homePath() : documents);
    dialog->selectFile(proposed);
    auto shared = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(answered));
    connect(dialog, &QFileDialog::finished, this, [dialog, shared](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty()) {
            (*shared)(files.first());
        } else {
            (*shared)(std::nullopt);
        }
    });
    // open(): window-modal, no nested event loop.
    dialog->open();
}
