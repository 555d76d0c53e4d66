// ctest-label: app-model
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ModelFakes.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

TEST(AppModelLectures, RenameTrimsAndCutsTo80Characters) {
    ModelHarness h;
    AppModel& model = h.start();
    const QString before = model.selected()->title;
    model.rename();
    EXPECT_TRUE(model.showRename());
    EXPECT_EQ(model.renameDraft(), before);
    model.setRenameDraft(QStringLiteral("  \n "));
    model.commitRename();
    EXPECT_EQ(model.selected()->title, before);
    EXPECT_FALSE(model.showRename());
    model.setRenameDraft(QStringLiteral(" ") + QString(100, QLatin1Char('x')));
    model.commitRename();
    EXPECT_EQ(model.selected()->title, QString(80, QLatin1Char('x')));
}

TEST(AppModelLectures, LanguageChangesKeepWaitingRecordsOnTheirOldLanguages) {
    ModelHarness h;
    AppModel& model = h.start();
    const QUuid lecture = model.selected()->id;
    model.enqueue(QUuid::createUuid(), 1, 2, lecture, std::nullopt, 10);
    model.updateSelected([](Lecture& l) {
        l.records.append(recordWith(QStringLiteral("done")));
        l.records[0].recognitionSourceLanguage.reset();
        l.records[0].recognitionTargetLanguage.reset();
    });
    model.updateClassroomLanguage(LectureLanguage::automatic, false);
    EXPECT_EQ(model.selected()->targetLanguage, LectureLanguage::Chinese);
    model.updateClassroomLanguage(LectureLanguage::automatic, true);
    const Lecture changed = *model.selected();
    EXPECT_EQ(changed.sourceLanguage, LectureLanguage::automatic);
    EXPECT_EQ(changed.records[0].offset, 11);
    EXPECT_EQ(changed.records[0].recognitionSourceLanguage, LectureLanguage::English);
    EXPECT_EQ(changed.records[0].recognitionTargetLanguage, LectureLanguage::Chinese);
    EXPECT_FALSE(changed.records[1].recognitionSourceLanguage.has_value());
    EXPECT_EQ(model.preferences().lastSourceLanguage, LectureLanguage::automatic);
    EXPECT_TRUE(h.exists(QStringLiteral("preferences.json")));

    model.newLecture();
    EXPECT_EQ(model.selected()->sourceLanguage, LectureLanguage::automatic);
    EXPECT_EQ(model.selected()->targetLanguage, LectureLanguage::Chinese);
}

TEST(AppModelLectures, NavigationKeepsTheSelectionAmongVisibleLectures) {
    ModelHarness h;
    Library library;
    Lecture plain = lectureNamed(QStringLiteral("Plain"), 1);
    Lecture marked = lectureNamed(QStringLiteral("Marked"), 2);
    Transcript record = recordWith(QStringLiteral("key idea"));
    record.important = true;
    marked.records = {record};
    library.lectures = {plain, marked};
    library.selectedID = plain.id;
    writeLibrary(h, library);
    AppModel& model = h.start();
    model.setSearch(QStringLiteral("x"));
    model.navigate(AppPage::important);
    EXPECT_TRUE(model.search().isEmpty());
    EXPECT_EQ(model.library().selectedID, marked.id);
    ASSERT_EQ(model.visibleLectures().size(), 1);
    model.setSearch(QStringLiteral("  "));
    EXPECT_TRUE(model.visibleLectures().empty());  // blanks are searched as typed here
    model.navigate(AppPage::library);
    model.setSearch(QStringLiteral("  "));
    EXPECT_EQ(model.visibleLectures().size(), 2);              // and trimmed here
    EXPECT_EQ(model.visibleLectures().front().id, marked.id);  // newest first
    model.setSearch(QStringLiteral("nothing"));
    model.reconcileSelection();
    EXPECT_FALSE(model.library().selectedID.has_value());
    model.navigate(AppPage::live);  // no active lecture: the selection stays
    EXPECT_FALSE(model.library().selectedID.has_value());
    EXPECT_EQ(model.totalImportantCount(), 1);
    EXPECT_EQ(model.completedCount(), 1);
}

// The derived values a view reads, counted afresh from the stored library, to hold the kept ones against.
void expectDerivedMatchTheLibrary(const AppModel& model, const char* step) {
    SCOPED_TRACE(step);
    LibraryCounts::Counts total;
    for (const Lecture& lecture : model.library().lectures) {
        LibraryCounts::Counts counts;
        for (const Transcript& record : lecture.records) {
            counts.completed += record.state == Transcript::State::complete;
            counts.pending += record.state == Transcript::State::pending;
            counts.important += record.important;
            counts.segmentAudio += record.audioFile.has_value();
        }
        EXPECT_EQ(model.lectureCounts(lecture.id), counts) << lecture.title.toStdString();
        total.completed += counts.completed;
        total.pending += counts.pending;
        total.important += counts.important;
    }
    EXPECT_EQ(model.completedCount(), total.completed);
    EXPECT_EQ(model.pendingCount(), total.pending);
    EXPECT_EQ(model.totalImportantCount(), total.important);

    const std::optional<Lecture> selected = model.selected();
    const bool important = model.page() == AppPage::important;
    const QString search = model.search().toLower();
    QList<QUuid> expected;
    if (selected) {
        for (const Transcript& record : selected->records) {
            if (important && !record.important) continue;
            if (search.isEmpty() || selected->title.toLower().contains(search) ||
                record.source.toLower().contains(search) || record.translation.toLower().contains(search)) {
                expected.append(record.id);
            }
        }
    }
    QList<QUuid> shown;
    for (const Transcript& record : model.visibleRecords()) shown.append(record.id);
    EXPECT_EQ(shown, expected);
    QStringList recordings;
    if (selected) {
        for (const QString& file : selected->recordingFiles) recordings.append(file);
        for (const Transcript& record : selected->records) {
            if (record.recordingFile && !recordings.contains(*record.recordingFile)) recordings.append(*record.recordingFile);
        }
    }
    EXPECT_EQ(model.availableRecordings(), recordings);
    int visible = 0;
    for (const Lecture& lecture : model.library().lectures) {
        bool passes = !important && lecture.matches(model.search());
        for (const Transcript& record : lecture.records) {
            passes = passes || (important && record.important &&
                                (search.isEmpty() || lecture.title.toLower().contains(search) ||
                                 record.source.toLower().contains(search)));
        }
        visible += passes;
    }
    EXPECT_EQ(int(model.visibleLectures().size()), visible);
}

// Counts, filtered lists and recordings are kept between reads: each change of the library, the page or
// the search must reach them, whichever lecture it touches and however the records change.
TEST(AppModelLectures, KeptCountsAndListsFollowEveryChangeOfTheRecords) {
    ModelHarness h;
    Library library;
    Lecture first = lectureNamed(QStringLiteral("First"), 2);
    first.records = {recordWith(QStringLiteral("alpha")), recordWith(QStringLiteral("beta"))};
    Lecture second = lectureNamed(QStringLiteral("Second"), 1);
    second.records = {recordWith(QStringLiteral("gamma"))};
    library.lectures = {first, second};
    library.selectedID = first.id;
    writeLibrary(h, library);
    AppModel& model = h.start();
    model.navigate(AppPage::library);
    const QUuid pendingID = QUuid::createUuid();
    const auto recordOf = [&](const QUuid& lecture, int index) {
        for (const Lecture& l : model.library().lectures) {
            if (l.id == lecture) return l.records[index];
        }
        return Transcript();
    };

    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"a pending record arrives", [&] {
             model.enqueue(pendingID, 0, 1, first.id, AppModel::RecordingPlace{QStringLiteral("rec.wav"), 0}, 0);
         }},
        {"it is recognised in place", [&] {
             model.updateRecord(first.id, pendingID, [](Transcript& r) {
                 r.state = Transcript::State::complete;
                 r.source = QStringLiteral("fresh words");
                 r.audioFile.reset();
             });
         }},
        {"it is marked important", [&] { model.toggleImportant(recordOf(first.id, 2)); }},
        {"a search finds it", [&] { model.setSearch(QStringLiteral("fresh")); }},
        {"its text changes under the search", [&] {
             model.updateRecord(first.id, pendingID, [](Transcript& r) { r.source = QStringLiteral("other"); });
         }},
        {"the search ends", [&] { model.setSearch(QString()); }},
        {"two records merge into one", [&] {
             model.updateSelected([](Lecture& l) {
                 l.records[0].source += QStringLiteral(" ") + l.records[1].source;
                 l.records.removeAt(1);
             });
         }},
        {"a record of a lecture not shown changes", [&] {
             model.updateRecord(second.id, recordOf(second.id, 0).id, [](Transcript& r) { r.important = true; });
         }},
        {"the important page", [&] { model.navigate(AppPage::important); }},
        {"the other lecture is selected", [&] { model.select(model.library().lectures[1]); }},
        {"a record is removed", [&] {
             model.updateSelected([](Lecture& l) { l.records.removeAt(0); });
         }},
        {"the library page again", [&] { model.navigate(AppPage::library); }},
        {"a lecture is deleted", [&] { EXPECT_TRUE(await(h, model.deleteLectures({second.id}))); }},
    };
    expectDerivedMatchTheLibrary(model, "start");
    for (const auto& [step, change] : steps) {
        change();
        expectDerivedMatchTheLibrary(model, step);
    }
    EXPECT_EQ(model.lectureCounts(second.id), LibraryCounts::Counts());  // a deleted lecture counts nothing
}

TEST(AppModelLectures, ToggleImportantOfAForeignRecordStillSaves) {
    ModelHarness h;
    AppModel& model = h.start();
    const qint64 revision = model.saveRevision();
    model.toggleImportant(recordWith(QStringLiteral("elsewhere")));
    EXPECT_EQ(model.saveRevision(), revision + 1);
}

TEST(AppModelLectures, SummaryResultCarriesTheCopysCountAndFingerprint) {
    ModelHarness h;
    AppModel& model = h.start();
    model.updateSelected([](Lecture& l) { l.records = {recordWith(QStringLiteral("one"))}; });
    const Lecture copy = *model.selected();
    model.updateSelected([](Lecture& l) { l.records.append(recordWith(QStringLiteral("two"))); });
    const HookOutcome outcome = await(h, h.jobs->hooks.saveResult(copy, SummaryResult{}));
    EXPECT_FALSE(outcome.has_value());
    ASSERT_TRUE(model.selected()->summary.has_value());
    EXPECT_EQ(model.selected()->summary->sourceCount, 1);
    EXPECT_TRUE(model.selected()->summaryIsStale());
    EXPECT_EQ(h.stored(), model.library());
}

TEST(AppModelLectures, SummaryResultReportsAFailedWriteAndAnswersGoneForMissingLectures) {
    ModelHarness h;
    AppModel& model = h.start();
    const Lecture lecture = *model.selected();
    *h.beforeWrite = [] { throw std::runtime_error("read-only volume"); };
    const HookOutcome failed = await(h, h.jobs->hooks.saveResult(lecture, SummaryResult{}));
    ASSERT_TRUE(failed.has_value());
    EXPECT_FALSE(failed->cancelled);
    EXPECT_EQ(failed->message, model.storageError());
    EXPECT_TRUE(model.selected()->summary.has_value());  // kept in memory

    Lecture gone = lecture;
    gone.id = QUuid::createUuid();
    const HookOutcome refused = await(h, h.jobs->hooks.saveResult(gone, SummaryResult{}));
    ASSERT_TRUE(refused.has_value());
    // Gone, not cancelled: the summary job is dropped instead of being repeated.
    EXPECT_TRUE(refused->gone);
    EXPECT_FALSE(refused->cancelled);
}

TEST(AppModelLectures, NoteExportFlow) {
    ModelHarness h;
    AppModel& model = h.start();
    model.updateSelected([](Lecture& l) {
        l.title = QStringLiteral("Week 1: Intro/Overview");
        Transcript a = recordWith(QStringLiteral("alpha"));
        a.important = true;
        l.records = {a, recordWith(QStringLiteral("beta"))};
    });
    model.navigate(AppPage::important);
    model.exportNotes();
    ASSERT_TRUE(model.showNoteExport());
    EXPECT_EQ(model.noteExportSnapshot()->lecture.records.size(), 1);
    EXPECT_TRUE(model.noteExportSnapshot()->importantOnly);
    model.updateSelected([](Lecture& l) { l.title = QStringLiteral("changed"); });
    model.exportNotes();  // the sheet is open: the first snapshot stays
    EXPECT_EQ(model.noteExportSnapshot()->lecture.title, QStringLiteral("Week 1: Intro/Overview"));

    h.noteExport->chosenPath = h.temporary.path() + QStringLiteral("/notes.pdf");
    model.confirmNoteExport(
        ClassroomExportOptions{ClassroomExportFormat::pdf, NoteExportContent::bilingual, true});
    EXPECT_FALSE(model.showNoteExport());
    model.finishNoteExport();
    EXPECT_FALSE(model.noteExportSnapshot().has_value());
    EXPECT_EQ(h.noteExport->proposed, QStringList{QStringLiteral("Week 1- Intro-Overview.pdf")});
    // The file is written off the GUI thread.
    h.waitFor([&] { return !model.noteExportRunning(); });
    QFile written(*h.noteExport->chosenPath);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("document"));
    EXPECT_EQ(model.notice(), L10n::t(QStringLiteral("ui.c56dcc7782df19d4")));

    // A cancelled sheet writes nothing; a failing writer reports and leaves the file.
    model.exportNotes();
    model.setShowNoteExport(false);
    model.finishNoteExport();
    EXPECT_EQ(h.noteExport->proposed.size(), 1);
    model.exportNotes();
    h.noteExport->documentError = QStringLiteral("renderer failed");
    model.confirmNoteExport(
        ClassroomExportOptions{ClassroomExportFormat::docx, NoteExportContent::source, false});
    model.finishNoteExport();
    h.waitFor([&] { return !model.noteExportRunning(); });
    EXPECT_EQ(model.errorMessage(), QStringLiteral("renderer failed"));
    EXPECT_EQ(written.fileName(), *h.noteExport->chosenPath);

    model.copyNotes();
    EXPECT_FALSE(h.noteExport->clipboard.isEmpty());
    EXPECT_EQ(model.notice(), L10n::t(QStringLiteral("ui.b944a36a37c6dca5")));
}

// An export waiting for its destination: a second one starts nothing, cancelling writes nothing, and
// shutdown drops it.
TEST(AppModelLectures, AWaitingExportBlocksASecondAndShutdownDropsIt) {
    ModelHarness h;
    AppModel& model = h.start();
    h.noteExport->holdAnswers = true;
    const QString target = h.temporary.path() + QStringLiteral("/notes.md");
    const auto confirm = [&] {
        model.exportNotes();
        model.confirmNoteExport(ClassroomExportOptions{ClassroomExportFormat::md, NoteExportContent::bilingual, false});
        model.finishNoteExport();
    };
    confirm();
    ASSERT_TRUE(h.noteExport->waitingForAnswer());
    EXPECT_TRUE(model.noteExportRunning());
    model.exportNotes();
    EXPECT_FALSE(model.showNoteExport()) << "no second sheet while the destination is asked for";
    EXPECT_EQ(h.noteExport->proposed.size(), 1);

    // Cancelled: nothing written, and the next export may start.
    h.noteExport->answer(std::nullopt);
    EXPECT_FALSE(model.noteExportRunning());
    EXPECT_FALSE(QFile::exists(target));
    confirm();
    ASSERT_TRUE(h.noteExport->waitingForAnswer());
    h.noteExport->answer(target);
    h.waitFor([&] { return !model.noteExportRunning(); });
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_EQ(model.notice(), L10n::t(QStringLiteral("ui.c56dcc7782df19d4")));
    ASSERT_TRUE(QFile::remove(target));

    // Shutdown while the question waits: it is withdrawn and its answer never written.
    model.setNotice(std::nullopt);
    confirm();
    ASSERT_TRUE(h.noteExport->waitingForAnswer());
    QCoro::Task<> stopping = model.shutdown();
    EXPECT_FALSE(h.noteExport->waitingForAnswer());
    h.noteExport->answer(target);
    await(h, std::move(stopping));
    EXPECT_FALSE(model.noteExportRunning());
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_FALSE(model.notice().has_value());
}

TEST(AppModelLectures, SubtitleWindowAndCaptionSetters) {
    ModelHarness h;
    AppModel& model = h.start();
    model.toggleSubtitles();
    ASSERT_EQ(h.panels.size(), 1);
    EXPECT_EQ(h.panels[0]->spec.height, 420);
    EXPECT_EQ(h.panels[0]->spec.backgroundOpacity, 0.95);
    EXPECT_TRUE(model.subtitleVisible());
    model.toggleSubtitles();
    model.toggleSubtitles();
    EXPECT_EQ(h.panels.size(), 1);

    struct Size {
        double in, stored;
    };
    for (Size s : {Size{12.5, 13}, Size{-3, 12}, Size{100, 72}}) {
        model.setCaptionFontSize(s.in);
        EXPECT_EQ(model.preferences().captionFontSize, s.stored);
    }
    const qint64 revision = model.captionAppearanceRevision();
    model.setCaptionFontSize(std::nan(""));
    EXPECT_EQ(model.captionAppearanceRevision(), revision);
    model.setCaptionBackgroundOpacity(0);
    EXPECT_EQ(model.preferences().captionBackgroundOpacity, 0.1);
    model.setCaptionBackgroundOpacity(2);
    EXPECT_EQ(model.preferences().captionBackgroundOpacity, 1.0);
    model.setCaptionTextColor(1, 0, 0);
    EXPECT_EQ(model.preferences().captionTextColor, (CaptionTextColor{1, 0, 0}));
    EXPECT_EQ(model.captionAppearanceRevision(), revision + 3);
    EXPECT_EQ(Preferences::readFile(h.file(QStringLiteral("preferences.json"))).preferences->captionTextColor,
              (CaptionTextColor{1, 0, 0}));

    h.model.reset();
    ModelHarness big;
    AppModel& second = big.start();
    Preferences large = second.preferences();
    large.captionFontSize = 72;
    second.setPreferences(large);
    second.toggleSubtitles();
    EXPECT_EQ(big.panels[0]->spec.height, 574);
}

TEST(AppModelLectures, OpenDataDirectoryCreatesItPrivately) {
    ModelHarness h;
    AppModel& model = h.start();
    model.openDataDirectory();
    EXPECT_EQ(modeOf(h.directory), 0700u);
    EXPECT_EQ(h.openedDirectories, QStringList{h.directory});
}

}  // namespace
