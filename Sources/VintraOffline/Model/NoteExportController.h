#pragma once
// Notes out of the application: the selected lecture's Markdown on the clipboard, and the export of a
// frozen lecture to a file, through the note export sheet (its flags and snapshot are SheetState's: the
// sheet freezes the lecture with the records the page shows, confirms its options, and the export runs
// once it has closed). An export asks for its destination while the event loop runs on, makes the document and writes it
// atomically on a thread of its own; one runs at a time. A cancelled export (shutdown) changes nothing
// more: a destination chosen after the cancellation is never written. The desktop side (clipboard, save
// dialog, DOCX/PDF/text documents) sits behind NoteExportIO. GUI thread only.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "Model/ClassroomExport.h"
#include "Model/LibraryState.h"
#include "Model/SheetState.h"
#include "Services/SerialExecutor.h"
#include "ZuvuruvUdar/Library.h"
#include "ZuvuruvUdar/ModelClock.h"

class NoteExportController final : public QObject {
    Q_OBJECT
  public:
    struct Context {
        std::shared_ptr<NoteExportIO> io;  // none: nothing is copied or exported
        std::function<bool()> shuttingDown;
        std::function<void(const QString& message)> showError;   // a user-facing text
        std::function<void(const QString& message)> showNotice;
        const LibraryState& library;
        SheetState& sheets;
    };

    explicit NoteExportController(Context context, QObject* parent = nullptr);
    ~NoteExportController() override;

    bool available() const { return bool(context_.io); }
    // An export asks for its destination or writes its file.
    bool running() const { return running_; }
    // Puts the selected lecture's notes on the clipboard (the marked records alone on the important
    // page) and tells so; nothing without a selection or a desktop side.
    void copyNotes();
    // Freezes the selected lecture with the records the page shows and asks for the export sheet;
    // nothing without a selection, while an export runs or while the sheet is already up.
    void openExport();
    void confirmExport(const ClassroomExportOptions& options);
    // Run once the export sheet has closed: with confirmed options, starts the export; otherwise only
    // clears the snapshot.
    void finishExport();
    // Puts the text on the clipboard; false when there is no desktop side.
    bool copyText(const QString& text);
    // Starts an export; nothing without a desktop side, while one runs or once shutdown has begun.
    void start(const Lecture& lecture, bool importantOnly, const ClassroomExportOptions& options);
    // Drops the running export: a destination still being asked for is never written.
    void cancel();

  signals:
    void runningChanged();

  private:
    void setRunning(bool value);
    QCoro::Task<> run(Lecture lecture, bool importantOnly, ClassroomExportOptions options, qint64 generation,
                      std::shared_ptr<CancelToken> token);
    std::optional<QByteArray> bytes(const Lecture& lecture, bool importantOnly, const ClassroomExportOptions& options);

    Context context_;
    std::optional<QCoro::Task<>> task_;
    std::shared_ptr<CancelToken> cancel_;
    qint64 generation_ = 0;
    bool running_ = false;
    std::unique_ptr<SerialExecutor> thread_;  // the export's file write
};
