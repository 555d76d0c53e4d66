// The library page on real widgets (offscreen) over the application model with faked neighbours and a
// hand-driven clock: ticks and their bound, select all, the deletion flow, what is enabled when, the two
// page variants, the detail pane's content, following playback, the recording player and the grabs.
#include "App/Library/LectureDetailPane.h"
#include "App/Library/LectureListModel.h"
#include "App/Library/LibraryView.h"
#include "App/Library/RecordingPlayerView.h"
#include "App/RootView.h"
#include "App/Summary/SummaryView.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>

#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

#include "../Model/ModelFakes.h"
#include "../Model/ThreadGate.h"
#include "ShellTestSupport.h"
#include "ViewKit/EmptyState.h"
#include "ViewKit/IconButton.h"
#include "ViewKit/RecordListView.h"
#include "ViewKit/ReduceMotion.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"
#include "ZuvuruvUdar/NoteExporter.h"

namespace {

QString key(const char* k) {
    return L10n::t(QString::fromLatin1(k));
}

struct WidgetApplication {
    WidgetApplication() {
        ensureApplication();
        ReduceMotion::shared().setReduce(true);
    }
};

// A model on the library page over the given lectures (the first selected), and the page itself.
struct Page : WidgetApplication {
    ModelHarness h;
    AppModel* model = nullptr;
    std::unique_ptr<LibraryView> view;

    explicit Page(QList<Lecture> lectures, AppPage page = AppPage::library) {
        Library library;
        library.lectures = lectures;
        if (!lectures.isEmpty()) library.selectedID = lectures.front().id;
        writeLibrary(h, library);
        model = &h.start();
        model->navigate(page);
        view = std::make_unique<LibraryView>(model);
        view->resize(1280, 860);
        settle();
    }
    ~Page() {
        view.reset();
        settle();
    }
    // Runs the queued renders and the model's posted work.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            h.clock->runPosted();
            QCoreApplication::processEvents();
        }
    }
    const Lecture& lecture(int index) const { return model->library().lectures[index]; }
    QMessageBox* confirmation() const { return view->confirmation(); }
    void answer(bool confirm) {
        ASSERT_NE(confirmation(), nullptr);
        confirmation()->findChild<QPushButton*>(confirm ? "delete-confirm" : "delete-cancel")->click();
        settle();
    }
};

QList<Lecture> lectures(int count, const QString& prefix = QStringLiteral("Lecture")) {
    QList<Lecture> result;
    result.reserve(count);
    for (int i = 0; i < count; ++i) {
        Lecture lecture = lectureNamed(prefix + QStringLiteral(" %1").arg(i), 1000.0 * (count - i));
        lecture.records = {recordWith(QStringLiteral("line of %1").arg(i))};
        result.append(lecture);
    }
    return result;
}

TEST(LibraryView, TicksAreBoundedAt5000AndAFurtherTapIsIgnoredSilently) {
    Page p(lectures(5001));
    p.view->toggleSelecting();
    const QUuid first = p.lecture(0).id;
    p.view->tap(first);
    EXPECT_TRUE(p.view->selectedIDs().contains(first));
    p.view->tap(first);  // a ticked id is unticked
    EXPECT_TRUE(p.view->selectedIDs().isEmpty());
    EXPECT_EQ(p.model->library().selectedID, first);  // taps in selection mode leave the current lecture

    for (int i = 0; i < 4999; ++i) p.view->tap(p.lecture(i).id);
    p.view->tap(p.lecture(4999).id);
    EXPECT_EQ(p.view->selectedIDs().size(), 5000);
    p.view->tap(p.lecture(5000).id);
    EXPECT_EQ(p.view->selectedIDs().size(), 5000);
    EXPECT_FALSE(p.view->selectedIDs().contains(p.lecture(5000).id));
    EXPECT_FALSE(p.model->errorMessage().has_value());
    EXPECT_EQ(p.view->deleteButton()->text(), L10n::t(QStringLiteral("ui.2f62ad102fe1e00f"), 5000));
}

TEST(LibraryView, SelectAllTicksTheVisibleUnionWithinTheBoundAndDeselectsHiddenTicksToo) {
    QList<Lecture> all = lectures(3000, QStringLiteral("Alpha"));
    all.append(lectures(2000, QStringLiteral("Beta")));
    all.append(lectures(1, QStringLiteral("Gamma")));
    Page p(all);
    p.view->toggleSelecting();
    EXPECT_EQ(p.view->selectAllButton()->text(), key("ui.c826ba489dfc3091"));

    p.model->setSearch(QStringLiteral("Alpha"));
    p.settle();
    p.view->selectAll();
    EXPECT_EQ(p.view->selectedIDs().size(), 3000);
    p.settle();
    EXPECT_EQ(p.view->selectAllButton()->text(), key("ui.f4d4bae588c4c0ff"));

    // With the Alpha ticks hidden, the union with the Beta lectures is exactly 5,000.
    p.model->setSearch(QStringLiteral("Beta"));
    p.settle();
    p.view->selectAll();
    EXPECT_EQ(p.view->selectedIDs().size(), 5000);
    EXPECT_FALSE(p.model->errorMessage().has_value());

    // Everything visible: the union would be 5,001; the error, and the ticks stay.
    p.model->setSearch(QString());
    p.settle();
    p.view->selectAll();
    EXPECT_EQ(p.model->errorMessage(), key("ui.15320633d908f456"));
    EXPECT_EQ(p.view->selectedIDs().size(), 5000);
    EXPECT_EQ(p.view->deleteButton()->text(), L10n::t(QStringLiteral("ui.2f62ad102fe1e00f"), 5000));

    // Every visible lecture ticked: deselect all empties the set, the hidden Beta ticks too.
    p.model->setSearch(QStringLiteral("Alpha"));
    p.settle();
    EXPECT_TRUE(p.view->allVisibleLecturesSelected());
    p.view->selectAll();
    EXPECT_TRUE(p.view->selectedIDs().isEmpty());

    // No visible lecture: the select-all text shows and a tap changes nothing.
    p.view->tap(p.lecture(0).id);
    p.model->setSearch(QStringLiteral("nothing matches this"));
    p.settle();
    EXPECT_FALSE(p.view->allVisibleLecturesSelected());
    EXPECT_EQ(p.view->selectAllButton()->text(), key("ui.c826ba489dfc3091"));
    p.view->selectAll();
    EXPECT_EQ(p.view->selectedIDs().size(), 1);
}

TEST(LibraryView, ASelectAllGivingExactly5000Succeeds) {
    Page p(lectures(5000));
    p.view->toggleSelecting();
    p.view->selectAll();
    EXPECT_EQ(p.view->selectedIDs().size(), 5000);
    EXPECT_FALSE(p.model->errorMessage().has_value());
}

TEST(LibraryView, TheConfirmationDeletesItsOwnCopyAndSuccessLeavesSelectionModeWhenNothingIsTicked) {
    Page p(lectures(4));
    p.view->toggleSelecting();
    const QUuid a = p.lecture(1).id, b = p.lecture(2).id, c = p.lecture(3).id;
    p.view->tap(a);
    p.view->tap(b);
    p.view->deleteButton()->click();
    ASSERT_TRUE(p.view->confirmDelete());
    EXPECT_EQ(p.confirmation()->text(), L10n::t(QStringLiteral("ui.4dc2dbb7c4446237"), 2));
    EXPECT_EQ(p.confirmation()->windowModality(), Qt::WindowModal);

    // Ticks made behind the open confirmation change nothing it deletes; hidden ones are ticked too.
    p.view->tap(c);
    EXPECT_EQ(p.view->deletionIDs(), (QSet<QUuid>{a, b}));
    p.answer(true);
    p.h.waitFor([&] { return !p.model->deleting() && p.model->library().lectures.size() == 2; });
    p.settle();
    EXPECT_FALSE(p.view->confirmDelete());
    EXPECT_EQ(p.view->selectedIDs(), QSet<QUuid>{c});
    EXPECT_TRUE(p.view->selecting());

    // Deleting the rest, one hidden by the search: counted, deleted, and the mode ends.
    p.model->setSearch(QStringLiteral("Lecture 0"));
    p.settle();
    p.view->tap(p.lecture(0).id);
    EXPECT_EQ(p.view->deleteButton()->text(), L10n::t(QStringLiteral("ui.2f62ad102fe1e00f"), 2));
    p.view->deleteButton()->click();
    EXPECT_EQ(p.confirmation()->text(), L10n::t(QStringLiteral("ui.4dc2dbb7c4446237"), 2));
    p.answer(true);
    p.h.waitFor([&] { return !p.model->deleting() && p.model->library().lectures.isEmpty(); });
    p.settle();
    EXPECT_TRUE(p.view->selectedIDs().isEmpty());
    EXPECT_FALSE(p.view->selecting());
}

TEST(LibraryView, AFailedDeletionChangesNoPageStateAndCancelDeletesNothing) {
    Page p(lectures(3));
    p.view->toggleSelecting();
    p.view->tap(p.lecture(1).id);
    p.view->deleteButton()->click();
    p.answer(false);
    EXPECT_FALSE(p.view->confirmDelete());
    EXPECT_EQ(p.model->library().lectures.size(), 3);

    *p.h.beforeWrite = [] { throw std::runtime_error("disk full"); };
    p.view->deleteButton()->click();
    p.answer(true);
    p.h.waitFor([&] { return p.model->storageError().has_value() && !p.model->deleting(); });
    p.settle();
    EXPECT_EQ(p.model->library().lectures.size(), 3);
    EXPECT_TRUE(p.view->selecting());
    EXPECT_EQ(p.view->selectedIDs(), QSet<QUuid>{p.lecture(1).id});
    EXPECT_EQ(p.view->deletionIDs(), QSet<QUuid>{p.lecture(1).id});
}

TEST(LibraryView, TheDetailMenuDeletesTheCurrentLectureOnlyAndSelectionModeStaysOn) {
    Page p(lectures(3));
    p.view->toggleSelecting();
    p.view->tap(p.lecture(1).id);
    p.view->tap(p.lecture(2).id);
    const QUuid current = p.lecture(0).id;
    QAction* remove = p.view->detail()->menu()->actions().back();
    ASSERT_TRUE(remove->isEnabled());
    remove->trigger();
    EXPECT_EQ(p.view->deletionIDs(), QSet<QUuid>{current});
    EXPECT_EQ(p.confirmation()->text(), L10n::t(QStringLiteral("ui.4dc2dbb7c4446237"), 1));
    p.answer(true);
    p.h.waitFor([&] { return p.model->library().lectures.size() == 2 && !p.model->deleting(); });
    p.settle();
    EXPECT_TRUE(p.view->selecting());
    EXPECT_EQ(p.view->selectedIDs().size(), 2);
}

TEST(LibraryView, WhatIsEnabledUnderEachBusyState) {
    struct Case {
        const char* name;
        std::function<void(Page&)> enter;
        bool selectionBar;
        bool newLecture;
    };
    const std::vector<Case> cases = {
        {"idle", [](Page&) {}, true, true},
        {"listening", [](Page& p) { p.model->setListening(true); }, false, false},
        {"starting", [](Page& p) { p.model->setStarting(true); }, false, false},
        {"stopping", [](Page& p) { p.model->setStopping(true); }, false, false},
        {"importing", [](Page& p) { p.model->setImporting(true); }, false, false},
        {"pending records",
         [](Page& p) {
             p.model->updateSelected([](Lecture& lecture) {
                 lecture.records.append(recordWith(QStringLiteral("waiting"), Transcript::State::pending));
             });
         },
         false, true},
        {"storage error",
         [](Page& p) {
             *p.h.beforeWrite = [] { throw std::runtime_error("disk full"); };
             p.model->updateSelected([](Lecture& lecture) { lecture.title = QStringLiteral("edited"); });
             p.h.clock->advance(0.45);
             p.h.waitFor([&] { return p.model->storageError().has_value(); });
         },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p(lectures(2));
        c.enter(p);
        p.settle();
        EXPECT_EQ(p.view->selectionBar()->isEnabled(), c.selectionBar);
        EXPECT_EQ(p.view->detail()->menu()->actions().back()->isEnabled(), c.selectionBar);
        EXPECT_EQ(p.view->newLectureButton()->isEnabled(), c.newLecture);
        // Rows and the search stay usable.
        EXPECT_TRUE(p.view->isEnabled());
        EXPECT_TRUE(p.view->searchField()->isEnabled());
        p.view->tap(p.lecture(1).id);
        EXPECT_EQ(p.model->library().selectedID, p.lecture(1).id);
        if (p.model->listening()) p.model->setListening(false);
    }

    // While a deletion runs the whole page is off.
    Page p(lectures(3));
    auto gate = std::make_shared<ThreadGate>();
    *p.h.beforeWrite = [gate] { gate->pass(); };
    auto deletion = p.model->deleteLectures({p.lecture(2).id});
    ASSERT_TRUE(gate->waitArrived());
    p.settle();
    EXPECT_FALSE(p.view->isEnabled());
    EXPECT_FALSE(p.view->selectionBar()->isEnabled());
    EXPECT_FALSE(p.view->detail()->menu()->actions().back()->isEnabled());
    gate->release();
    p.h.waitFor([&] { return !p.model->deleting(); });
    p.settle();
    EXPECT_TRUE(p.view->isEnabled());
}

TEST(LibraryView, TitlesSubtitlesAndTheEmptyLibraryOfBothPages) {
    QList<Lecture> some = lectures(2);
    some[0].records = {recordWith(QStringLiteral("a")), recordWith(QStringLiteral("b"))};
    some[0].records[1].important = true;
    {
        Page p(some);
        EXPECT_EQ(p.view->titleLabel()->text(), key("ui.0af911b1b2286175"));
        EXPECT_EQ(p.view->subtitleLabel()->text(), L10n::t(QStringLiteral("ui.0ba3ccc1f3ce6835"), 2, 3));
        p.model->navigate(AppPage::important);
        p.settle();
        EXPECT_EQ(p.view->titleLabel()->text(), key("ui.94de7d7324a4dd48"));
        EXPECT_EQ(p.view->subtitleLabel()->text(), L10n::t(QStringLiteral("ui.1c5dbc12b280976c"), 1));
        EXPECT_EQ(p.view->lectureRows()->rowCount(), 1);  // only lectures with an important record
    }
    // A library emptied by deleting its last lecture (a fresh start would make a first lecture).
    Page empty(lectures(1));
    const QUuid last = empty.lecture(0).id;
    EXPECT_TRUE(await(empty.h, empty.model->deleteLectures({last})));
    empty.settle();
    EXPECT_EQ(empty.view->subtitleLabel()->text(), L10n::t(QStringLiteral("ui.0ba3ccc1f3ce6835"), 0, 0));
    EXPECT_FALSE(empty.view->emptyListLabel()->isHidden());
    EXPECT_EQ(empty.view->emptyListLabel()->text(), key("ui.25fc060727b57c23"));
    EXPECT_EQ(empty.view->noSelection()->symbol(), QStringLiteral("books.vertical"));
    EXPECT_EQ(empty.view->noSelection()->title(), key("ui.06df18494c7003ca"));
    EXPECT_EQ(empty.view->noSelection()->detail(), key("ui.8ccec9933d760179"));
}

// The page keeps its rows while the lectures shown stay the same, and the model keeps its counts: a record
// that comes, changes, merges or goes while the page shows must still reach the rows, the subtitle, the
// selection bar and the transcript.
TEST(LibraryView, RowsSubtitleAndTranscriptFollowRecordsChangingWhileThePageShows) {
    Page p(lectures(3));  // one complete record each, the first lecture current
    p.view->show();
    p.settle();
    const QUuid current = p.lecture(0).id, other = p.lecture(1).id;
    const QUuid pendingID = QUuid::createUuid(), addedID = QUuid::createUuid();
    const auto row = [&](const QUuid& id) { return p.view->lectureRows()->row(p.view->lectureRows()->indexOf(id)); };
    const auto addRecord = [&](Lecture& lecture) {
        Transcript record = recordWith(QStringLiteral("added line"));
        record.id = addedID;
        lecture.records.append(record);
    };

    struct Step {
        const char* what;
        std::function<void()> change;
        int currentCompleted, otherCompleted, otherImportant, libraryCompleted;
        bool barEnabled;
        QList<QUuid> transcript;  // the records the detail lists, in order
        QString currentTitle;
    };
    const QUuid first = p.lecture(0).records[0].id;
    const QString title = p.lecture(0).title;
    const std::vector<Step> steps = {
        {"a pending record arrives in another lecture",
         [&] { p.model->enqueue(pendingID, 0, 1, other, std::nullopt, 0); }, 1, 1, 0, 3, false, {first}, title},
        {"it is recognised",
         [&] { p.model->updateRecord(other, pendingID, [](Transcript& r) { r.state = Transcript::State::complete; }); },
         1, 2, 0, 4, true, {first}, title},
        {"it is marked important",
         [&] { p.model->updateRecord(other, pendingID, [](Transcript& r) { r.important = true; }); }, 1, 2, 1, 4, true,
         {first}, title},
        {"a record is added to the current lecture", [&] { p.model->updateSelected(addRecord); }, 2, 2, 1, 5, true,
         {first, addedID}, title},
        {"its two records merge into one",
         [&] {
             p.model->updateSelected([](Lecture& l) {
                 l.records[0].source += QStringLiteral(" ") + l.records[1].source;
                 l.records.removeAt(1);
             });
         },
         1, 2, 1, 4, true, {first}, title},
        {"it is renamed, the same lectures shown",
         [&] { p.model->updateSelected([](Lecture& l) { l.title = QStringLiteral("Renamed"); }); }, 1, 2, 1, 4, true,
         {first}, QStringLiteral("Renamed")},
        {"its records are removed", [&] { p.model->updateSelected([](Lecture& l) { l.records.clear(); }); }, 0, 2, 1,
         3, true, {}, QStringLiteral("Renamed")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        p.settle();
        EXPECT_EQ(row(current).completed, step.currentCompleted);
        EXPECT_EQ(row(current).title, step.currentTitle);
        EXPECT_EQ(row(other).completed, step.otherCompleted);
        EXPECT_EQ(row(other).important, step.otherImportant);
        EXPECT_EQ(p.view->subtitleLabel()->text(), L10n::t(QStringLiteral("ui.0ba3ccc1f3ce6835"), 3, step.libraryCompleted));
        EXPECT_EQ(p.view->selectionBar()->isEnabled(), step.barEnabled);
        LectureDetailPane* detail = p.view->detail();
        EXPECT_EQ(detail->content(), step.transcript.isEmpty() ? LectureDetailPane::Content::empty
                                                               : LectureDetailPane::Content::transcript);
        for (const QUuid& id : step.transcript) EXPECT_TRUE(detail->transcript()->contains(id));
        EXPECT_EQ(detail->transcript()->contains(addedID), step.transcript.contains(addedID));
        EXPECT_EQ(detail->titleLabel()->text(), step.currentTitle);
    }
}

TEST(LibraryView, ASearchOfSpacesShowsTheClearButtonAndClearingReconcilesTheSelection) {
    Page p(lectures(3));
    EXPECT_TRUE(p.view->clearSearchButton()->isHidden());
    p.view->searchField()->setText(QStringLiteral("  "));
    emit p.view->searchField()->textEdited(QStringLiteral("  "));
    p.settle();
    EXPECT_EQ(p.model->search(), QStringLiteral("  "));
    EXPECT_FALSE(p.view->clearSearchButton()->isHidden());
    EXPECT_EQ(p.view->lectureRows()->rowCount(), 3);  // a blank search hides nothing

    // Typing hides the current lecture: the selection moves to the first visible one.
    p.model->setSearch(QStringLiteral("Lecture 2"));
    p.settle();
    EXPECT_EQ(p.model->library().selectedID, p.lecture(2).id);
    p.model->select(p.lecture(2));
    p.view->clearSearchButton()->click();
    p.settle();
    EXPECT_TRUE(p.model->search().isEmpty());
    EXPECT_TRUE(p.view->clearSearchButton()->isHidden());
    EXPECT_TRUE(p.view->searchField()->text().isEmpty());
}

TEST(LibraryView, TheFirstShowDoesNotReconcileTheSelection) {
    WidgetApplication app;
    ModelHarness h;
    Library library;
    library.lectures = lectures(2);
    library.selectedID = library.lectures[1].id;
    writeLibrary(h, library);
    AppModel& model = h.start();
    model.setPage(AppPage::library);
    model.setSearch(QStringLiteral("Lecture 0"));  // the current lecture is hidden, not yet reconciled
    LibraryView view(&model);
    EXPECT_EQ(model.library().selectedID, library.lectures[1].id);
}

TEST(LibraryView, TheDetailShowsTheRightEmptyStateSummaryTabPlayerNotesAndMetaLine) {
    Lecture bare = lectureNamed(QStringLiteral("Bare"), 2000);
    bare.records.clear();
    bare.recordedDuration = 3725;
    Page p({bare});
    LectureDetailPane* detail = p.view->detail();
    EXPECT_EQ(detail->content(), LectureDetailPane::Content::empty);
    EXPECT_EQ(detail->emptyState()->symbol(), QStringLiteral("text.bubble"));
    EXPECT_EQ(detail->emptyState()->title(), key("ui.4b7e50849a7599da"));
    EXPECT_EQ(detail->emptyState()->detail(), key("ui.c5ce1e27a1bf21b5"));
    EXPECT_EQ(detail->metaLabel()->text(),
              lectureLanguageTitle(LectureLanguage::English) + QStringLiteral(" \u2192 ") +
                  lectureLanguageTitle(LectureLanguage::Chinese) + QStringLiteral(" \u00B7 01:02:05 \u00B7 ") +
                  L10n::uiFormatted(bare.createdAt.toDateTime(), UiDateStyle::abbreviated, UiTimeStyle::shortened));
    EXPECT_TRUE(detail->demoNote()->isHidden());
    EXPECT_TRUE(detail->player()->isHidden());
    EXPECT_TRUE(detail->audioNote()->isHidden());

    p.model->setSearch(QStringLiteral("zzz"));
    p.model->setPage(AppPage::important);
    p.model->select(bare);  // kept current although hidden, to see its empty state
    p.settle();
    EXPECT_EQ(detail->emptyState()->symbol(), QStringLiteral("star"));
    EXPECT_EQ(detail->emptyState()->title(), key("ui.e455f075d92550f0"));
    EXPECT_EQ(detail->emptyState()->detail(), key("ui.5ae35c14ab4e40d1"));

    // The summary tab shows the panel even with no visible record.
    detail->summaryTab()->click();
    p.settle();
    EXPECT_TRUE(p.model->summaryTab());
    EXPECT_EQ(detail->content(), LectureDetailPane::Content::summary);
    EXPECT_EQ(detail->summaryView()->lecture().id, bare.id);
    detail->transcriptTab()->click();
    p.settle();
    EXPECT_EQ(detail->content(), LectureDetailPane::Content::empty);

    // Segment audio only: the audio note; a recording: the player; a demo lecture: its note.
    p.model->updateSelected([](Lecture& lecture) {
        Transcript record = recordWith(QStringLiteral("kept"));
        record.audioFile = QStringLiteral("seg.wav");
        lecture.records = {record};
    });
    p.settle();
    EXPECT_FALSE(detail->audioNote()->isHidden());
    EXPECT_TRUE(detail->player()->isHidden());
    p.model->updateSelected([](Lecture& lecture) {
        lecture.recordingFiles = {QStringLiteral("rec.wav")};
        lecture.isDemo = true;
    });
    p.settle();
    EXPECT_TRUE(detail->audioNote()->isHidden());
    EXPECT_FALSE(detail->player()->isHidden());
    EXPECT_FALSE(detail->demoNote()->isHidden());
}

// A lecture of many records in one recording, selected, with its recording loaded.
struct Followed : Page {
    static QList<Lecture> library() {
        Lecture lecture = lectureNamed(QStringLiteral("Long"), 5000);
        lecture.recordingFiles = {QStringLiteral("rec.wav")};
        for (int i = 0; i < 120; ++i) {
            Transcript record = recordWith(QStringLiteral("Record %1 about markets and prices").arg(i));
            record.recordingFile = QStringLiteral("rec.wav");
            record.recordingOffset = i * 5.0;
            record.duration = 5;
            lecture.records.append(record);
        }
        Lecture other = lectureNamed(QStringLiteral("Other"), 1000);
        other.records = {recordWith(QStringLiteral("elsewhere"))};
        return {lecture, other};
    }
    Followed() : Page(library()) {
        h.players.duration = 600;
        h.write(QStringLiteral("Recordings/rec.wav"), "RIFF");
        view->show();
        settle();
    }
    RecordListView* list() const { return view->detail()->transcript(); }
    int scroll() const { return list()->verticalScrollBar()->value(); }
    void playRecord(int index) {
        model->seekRecording(lecture(0).records[index]);
        settle();
    }
    // The distance of the playing row's centre from the middle of the list.
    int offCentre(const QUuid& id) const {
        QWidget* row = list()->rowWidget(id);
        if (!row) return 100000;
        return std::abs(row->geometry().center().y() - list()->viewport()->height() / 2);
    }
};

TEST(LibraryView, FollowingPlaybackCentresTheVisiblePlayingRecordOnly) {
    Followed f;
    ASSERT_EQ(f.view->detail()->content(), LectureDetailPane::Content::transcript);
    f.playRecord(60);
    EXPECT_LT(f.offCentre(f.lecture(0).records[60].id), 40);

    // Off: the list stays where it is.
    f.model->setPlaybackFollow(false);
    f.settle();
    const int before = f.scroll();
    f.playRecord(100);
    EXPECT_EQ(f.scroll(), before);
    // Switching on scrolls to it at once.
    f.model->setPlaybackFollow(true);
    f.settle();
    EXPECT_LT(f.offCentre(f.lecture(0).records[100].id), 40);

    // A record hidden by the search: no scroll.
    f.model->setSearch(QStringLiteral("Record 1"));  // keeps Record 1, 10..19, 100..119
    f.settle();
    const int filtered = f.scroll();
    f.model->seek(30 * 5.0 + 1);  // Record 30 plays, but is hidden
    f.settle();
    EXPECT_EQ(f.model->playingID(), f.lecture(0).records[30].id);
    EXPECT_EQ(f.scroll(), filtered);
}

TEST(LibraryView, FollowingScrollsWithAShortAnimationUnlessMotionIsReduced) {
    Followed f;
    ReduceMotion::shared().setReduce(false);
    f.playRecord(90);
    EXPECT_TRUE(f.view->detail()->following());
    f.h.waitFor([&] {
        QCoreApplication::processEvents();
        return !f.view->detail()->following();
    });
    EXPECT_LT(f.offCentre(f.lecture(0).records[90].id), 40);
    ReduceMotion::shared().setReduce(true);
}

TEST(LibraryView, ThePlayersChoiceOfRecordingAndWhetherItShowsTheLoadedAudio) {
    Lecture a = lectureNamed(QStringLiteral("A"), 3000);
    a.recordingFiles = {QStringLiteral("a.wav")};
    Transcript segment = recordWith(QStringLiteral("segment"));
    segment.audioFile = QStringLiteral("seg.wav");
    a.records = {segment};
    Lecture b = lectureNamed(QStringLiteral("B"), 2000);
    b.recordingFiles = {QStringLiteral("b.wav")};
    Lecture none = lectureNamed(QStringLiteral("None"), 1000);
    Page p({a, b, none});
    for (const char* name : {"Recordings/a.wav", "Recordings/b.wav", "Segments/seg.wav"}) p.h.write(name, "RIFF");
    RecordingPlayerView* player = p.view->detail()->player();

    // The recording of another lecture is loaded: this panel's is B's own, not shown.
    QString error;
    ASSERT_TRUE(p.model->loadRecording(QStringLiteral("a.wav"), &error));
    p.model->select(b);
    EXPECT_EQ(p.model->playbackLoaded(), false);  // selecting stops playback
    ASSERT_TRUE(p.model->loadRecording(QStringLiteral("a.wav"), &error));
    p.settle();
    EXPECT_EQ(player->selectedFile(), QStringLiteral("b.wav"));
    EXPECT_FALSE(player->showingRecording());
    EXPECT_FALSE(player->slider()->isEnabled());
    EXPECT_EQ(player->elapsedLabel()->text(), QStringLiteral("00:00"));

    // A segment's audio is loaded: not this panel's either; a press replaces it with the recording.
    p.model->select(a);
    p.model->playSegment(segment);
    p.settle();
    EXPECT_TRUE(p.model->playbackLoaded());
    EXPECT_EQ(player->selectedFile(), QStringLiteral("a.wav"));
    EXPECT_FALSE(player->showingRecording());
    player->togglePlayback();
    EXPECT_TRUE(player->showingRecording());
    EXPECT_TRUE(p.model->isPlaying());

    // No recordings: nothing selected, a press does nothing.
    p.model->select(none);
    p.settle();
    EXPECT_TRUE(player->selectedFile().isEmpty());
    const size_t made = p.h.players.made.size();
    player->togglePlayback();
    EXPECT_EQ(p.h.players.made.size(), made);
}

TEST(LibraryView, SkipsClampToTheRecordingAndSpeedLabelsFollowTheUsersLocale) {
    Lecture a = lectureNamed(QStringLiteral("A"));
    a.recordingFiles = {QStringLiteral("a.wav")};
    Page p({a});
    p.h.write(QStringLiteral("Recordings/a.wav"), "RIFF");
    RecordingPlayerView* player = p.view->detail()->player();
    player->togglePlayback();
    ASSERT_TRUE(player->showingRecording());
    p.model->seek(10);
    player->backButton()->click();
    EXPECT_EQ(p.model->playbackPosition(), 0);
    p.model->seek(55);
    player->forwardButton()->click();
    EXPECT_EQ(p.model->playbackPosition(), 60);
    p.settle();
    EXPECT_EQ(player->slider()->maximum(), 60000);
    EXPECT_EQ(player->slider()->value(), 60000);

    QStringList english;
    for (double rate : {0.5, 0.75, 1.0, 1.25, 1.5, 2.0})
        english << RecordingPlayerView::rateLabel(rate, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(english, (QStringList{"0.5×", "0.75×", "1×", "1.25×", "1.5×", "2×"}));
    EXPECT_EQ(RecordingPlayerView::rateLabel(1.25, QLocale(QLocale::German, QLocale::Germany)), QStringLiteral("1,25×"));
    RecordingPlayerView german(p.model, {1.0, 1.25}, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(german.speedMenu()->itemText(1), QStringLiteral("1,25×"));
    german.speedMenu()->setCurrentIndex(1);
    emit german.speedMenu()->activated(1);
    EXPECT_EQ(p.model->playbackRate(), 1.25);
}

TEST(LibraryView, AMissingRecordingShowsItsRedactedErrorAndKeepsTheLoadedAudio) {
    Lecture a = lectureNamed(QStringLiteral("A"), 2000);
    a.recordingFiles = {QStringLiteral("gone.wav")};
    Lecture b = lectureNamed(QStringLiteral("B"), 1000);
    b.recordingFiles = {QStringLiteral("b.wav")};
    Page p({a, b});
    p.h.write(QStringLiteral("Recordings/b.wav"), "RIFF");
    QString error;
    ASSERT_TRUE(p.model->loadRecording(QStringLiteral("b.wav"), &error));
    p.settle();
    p.view->detail()->player()->togglePlayback();
    EXPECT_EQ(p.model->errorMessage(), ModelDisplayPrivacy::userFacing(key("ui.005f9981c57b2d18")));
    EXPECT_EQ(p.model->playbackRecordingFile(), QStringLiteral("b.wav"));
    EXPECT_FALSE(p.model->isPlaying());
}

TEST(LibraryView, WhileCaptureIsBusyThePlayerIsOffAndAPressLoadsNothing) {
    Lecture a = lectureNamed(QStringLiteral("A"));
    a.recordingFiles = {QStringLiteral("a.wav")};
    Page p({a});
    p.h.write(QStringLiteral("Recordings/a.wav"), "RIFF");
    p.model->setStarting(true);
    p.settle();
    RecordingPlayerView* player = p.view->detail()->player();
    EXPECT_FALSE(player->isEnabled());
    player->togglePlayback();
    EXPECT_TRUE(p.h.players.made.empty());
}

TEST(LibraryView, OpeningALectureLoadsItsRecordingWithoutStartingIt) {
    Lecture a = lectureNamed(QStringLiteral("A"), 2000);
    a.recordingFiles = {QStringLiteral("a.wav")};
    Lecture b = lectureNamed(QStringLiteral("B"), 1000);
    b.recordingFiles = {QStringLiteral("b.wav")};
    Page p({a, b});
    p.h.write(QStringLiteral("Recordings/a.wav"), "RIFF");
    p.h.write(QStringLiteral("Recordings/b.wav"), "RIFF");
    p.view->show();
    p.h.waitFor([&] { return p.model->playbackLoaded(); });
    EXPECT_EQ(p.model->playbackRecordingFile(), QStringLiteral("a.wav"));
    EXPECT_FALSE(p.model->isPlaying());
    // Selecting stops playback after announcing the change; the load comes after both.
    p.model->select(b);
    p.h.waitFor([&] { return p.model->playbackRecordingFile() == QStringLiteral("b.wav"); });
    EXPECT_TRUE(p.view->detail()->player()->showingRecording());
    EXPECT_FALSE(p.model->isPlaying());
}

TEST(LibraryView, SelectingAThenBWhileAsPreparationWaitsLoadsOnlyB) {
    Lecture a = lectureNamed(QStringLiteral("A"), 2000);
    a.recordingFiles = {QStringLiteral("a.wav")};
    Lecture b = lectureNamed(QStringLiteral("B"), 1000);
    b.recordingFiles = {QStringLiteral("b.wav")};
    Page p({a, b});
    await(p.h, p.model->backgroundStorage().run([] { return 0; }));  // the start-up recovery is done
    p.h.write(QStringLiteral("Recordings/.parts/a.wav/000000.pcm"), QByteArray(3200, '\1'));
    p.h.write(QStringLiteral("Recordings/b.wav"), "RIFF");
    auto gate = std::make_shared<ThreadGate>();
    auto held = p.model->backgroundStorage().run([gate] {
        gate->pass();
        return 0;
    });
    ASSERT_TRUE(gate->waitArrived());
    p.view->show();  // A's panel starts preparing A, which waits behind the held job
    p.settle();
    EXPECT_TRUE(p.model->preparingRecording());
    p.model->select(b);
    p.settle();
    gate->release();
    p.h.waitFor([&] { return !p.model->preparingRecording() && p.model->playbackLoaded(); });
    p.settle();
    ASSERT_EQ(p.h.players.made.size(), 1u);
    EXPECT_EQ(p.h.players.made[0].first, p.h.file(QStringLiteral("Recordings/b.wav")));
    EXPECT_EQ(p.model->playbackRecordingFile(), QStringLiteral("b.wav"));
    EXPECT_FALSE(p.model->isPlaying());  // loaded, not started
    EXPECT_TRUE(p.h.exists(QStringLiteral("Recordings/a.wav")));  // A's pieces were still merged
}

TEST(LibraryView, TheWindowMakesTheStateAnewFromTheLivePageAndKeepsItBetweenLibraryPages) {
    WidgetApplication app;
    ModelHarness h;
    Library library;
    library.lectures = lectures(2);
    library.selectedID = library.lectures[0].id;
    writeLibrary(h, library);
    AppModel& model = h.start();
    RootView root(&model, nullptr);
    EXPECT_EQ(root.libraryPage(), nullptr);
    model.navigate(AppPage::library);
    ASSERT_NE(root.libraryPage(), nullptr);
    root.libraryPage()->toggleSelecting();
    root.libraryPage()->tap(library.lectures[1].id);
    model.navigate(AppPage::important);
    ASSERT_NE(root.libraryPage(), nullptr);
    EXPECT_TRUE(root.libraryPage()->selecting());
    EXPECT_EQ(root.libraryPage()->selectedIDs().size(), 1);
    model.navigate(AppPage::live);
    EXPECT_EQ(root.libraryPage(), nullptr);
    model.navigate(AppPage::library);
    ASSERT_NE(root.libraryPage(), nullptr);
    EXPECT_FALSE(root.libraryPage()->selecting());
    EXPECT_TRUE(root.libraryPage()->selectedIDs().isEmpty());
}

TEST(LibraryView, GeometryAndGrabsOfSelectionModeTheImportantPageAndThePlayer) {
    QList<Lecture> some = lectures(6);
    some[0].recordingFiles = {QStringLiteral("rec.wav")};
    some[0].records[0].important = true;
    some[1].isDemo = true;
    some[2].summary = LectureSummary{};
    Page p(some);
    p.h.write(QStringLiteral("Recordings/rec.wav"), "RIFF");
    p.view->show();
    p.settle();
    EXPECT_EQ(p.view->listColumn()->width(), 240);
    EXPECT_EQ(p.view->searchBox()->width(), 230);
    EXPECT_FALSE(p.view->detail()->player()->isHidden());
    EXPECT_GT(distinctColours(p.view->grab().toImage()), 12) << "detail with player";
    p.view->toggleSelecting();
    p.view->tap(p.lecture(1).id);
    p.settle();
    EXPECT_GT(distinctColours(p.view->grab().toImage()), 12) << "selection mode";
    p.model->navigate(AppPage::important);
    p.settle();
    EXPECT_GT(distinctColours(p.view->grab().toImage()), 12) << "important page";
}

}  // namespace
