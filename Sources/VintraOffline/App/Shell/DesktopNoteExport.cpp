#include "App/Shell/DesktopNoteExport.h"

#include "Export/ClassroomNoteExport.h"
#include "Services/ExportFileName.h"
#include "ZuvuruvUdar/L10n.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>

#include <coroutine>

namespace {

// `co_await FileDialogAnswer(dialog)`: resumes once the dialog has finished, with the chosen path or none
// (cancelled, or the dialog destroyed without an answer). The resumption is queued, so the awaiting
// coroutine never runs inside the dialog's own signal.
class FileDialogAnswer {
  public:
    explicit FileDialogAnswer(QFileDialog* dialog) : dialog_(dialog) {}

    bool await_ready() const noexcept { return dialog_.isNull(); }
    void await_suspend(std::coroutine_handle<> handle) {
        auto state = state_;
        const auto resume = [state, handle] {
            if (state->resumed) return;
            state->resumed = true;
            QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        };
        QFileDialog* dialog = dialog_;
        QObject::connect(dialog, &QDialog::finished, dialog, [state, dialog, resume](int result) {
            const QStringList files = dialog->selectedFiles();
            if (result == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty()) state->path = files.first();
            resume();
        });
        QObject::connect(dialog, &QObject::destroyed, [resume] { resume(); });
    }
    std::optional<QString> await_resume() const { return state_->path; }

  private:
    struct State {
        bool resumed = false;
        std::optional<QString> path;
    };
    QPointer<QFileDialog> dialog_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace

DesktopNoteExport::DesktopNoteExport(QObject* parent) : QObject(parent) {}

void DesktopNoteExport::copyText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

QCoro::Task<std::optional<QString>> DesktopNoteExport::chooseSaveFile(const QString& proposedName,
                                                                      ClassroomExportFormat format,
                                                                      std::shared_ptr<CancelToken> cancel) {
    // One question at a time; a cancelled export asks nothing.
    if (dialog_ || (cancel && cancel->cancelled())) co_return std::nullopt;
    QFileDialog* dialog = makeDialog(proposedName, format);
    dialog_ = dialog;
    if (cancel) {
        cancel->onCancel([weak = QPointer<QFileDialog>(dialog)] {
            if (weak) weak->reject();
        });
    }
    FileDialogAnswer answer(dialog);
    // open(): window-modal over the main window, no nested event loop.
    dialog->open();
    const std::optional<QString> path = co_await answer;
    co_return path;
}

QFileDialog* DesktopNoteExport::makeDialog(const QString& proposed, ClassroomExportFormat format) {
    auto* dialog = new QFileDialog(window_);
    dialog->setObjectName(QStringLiteral("note-export-save"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setMimeTypeFilters({mimeType(format)});
    dialog->setDefaultSuffix(rawValue(format));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    dialog->setDirectory(documents.isEmpty() ? QDir::homePath() : documents);
    dialog->selectFile(proposed);
    return dialog;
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
