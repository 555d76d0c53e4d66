// ctest-label: captions ui
// The transcript row on real widgets: time stamps, seeking and playback controls, the three record
// states, the failure texts, retry, copying and the compact mode.
#include "App/Live/PendingTranscriptView.h"
#include "App/Live/TranscriptRow.h"
#include "App/Live/TranscriptText.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "../Model/ModelFakes.h"
#include "ShellTestSupport.h"
#include "ViewKit/IconButton.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"

namespace {

QString key(const char* k) {
    return L10n::t(QString::fromLatin1(k));
}

struct WidgetApplication {
    WidgetApplication() { ensureApplication(); }
};

// A model over one selected lecture (English to Chinese) holding the given records.
struct RowHarness : WidgetApplication {
    RowHarness(std::vector<Transcript> records, bool sameLanguages = false) {
        Library library;
        lecture = lectureNamed(QStringLiteral("Week 1"));
        if (sameLanguages) lecture.targetLanguage = lecture.sourceLanguage;
        lecture.records = QList<Transcript>(records.begin(), records.end());
        library.lectures = {lecture};
        library.selectedID = lecture.id;
        writeLibrary(h, library);
        model = &h.start();
    }
    // The record as the model holds it now.
    Transcript stored(const QUuid& id) const {
        const std::optional<Lecture> lecture = model->selected();
        for (const Transcript& record : lecture->records) {
            if (record.id == id) return record;
        }
        return {};
    }
    ModelHarness h;
    Lecture lecture;
    AppModel* model = nullptr;
};

template <typename T>
T* child(const QWidget& row, const char* name) {
    return row.findChild<T*>(QString::fromLatin1(name));
}

QString stampText(const TranscriptRow& row) {
    if (auto* button = child<QPushButton>(row, "timeStamp")) return button->text();
    if (auto* label = child<QLabel>(row, "timeStamp")) return label->text();
    return QStringLiteral("<none>");
}

struct MenuItem {
    QString title;
    bool enabled;
};

std::vector<MenuItem> menuItems(TranscriptRow& row) {
    std::unique_ptr<QMenu> menu(row.makeContextMenu(nullptr));
    std::vector<MenuItem> items;
    for (QAction* action : menu->actions()) items.push_back({action->text(), action->isEnabled()});
    return items;
}

bool hasItem(TranscriptRow& row, const char* k) {
    for (const MenuItem& item : menuItems(row)) {
        if (item.title == key(k)) return true;
    }
    return false;
}

std::optional<bool> itemEnabled(TranscriptRow& row, const char* k) {
    for (const MenuItem& item : menuItems(row)) {
        if (item.title == key(k)) return item.enabled;
    }
    return std::nullopt;
}

Transcript withRecording(Transcript record) {
    record.recordingFile = QStringLiteral("missing-recording.wav");
    record.audioFile = QStringLiteral("segment.wav");
    return record;
}

TEST(TranscriptRow, TimeStamps) {
    RowHarness harness({});
    const std::pair<double, const char*> cases[] = {{0, "00:00"},     {59.9, "00:59"},     {61, "01:01"},
                                                    {3599.99, "59:59"}, {3600, "01:00:00"}, {3725, "01:02:05"},
                                                    {-3, "00:00"}};
    for (const auto& [offset, expected] : cases) {
        Transcript record = recordWith(QStringLiteral("a"));
        record.offset = offset;
        TranscriptRow row(record, harness.model, false);
        EXPECT_EQ(stampText(row), QString::fromLatin1(expected)) << offset;
    }
}

// Seeking is offered only off the live page and only for a record in a recording; whether the recording
// file still exists does not matter (seeking then falls back to the segment).
TEST(TranscriptRow, SeekOnlyOffTheLivePageForRecordsInARecording) {
    const Transcript inRecording = withRecording(recordWith(QStringLiteral("a")));
    Transcript plain = recordWith(QStringLiteral("b"));
    RowHarness harness({inRecording, plain});
    struct Case {
        AppPage page;
        Transcript record;
        bool seek;
    };
    const Case cases[] = {{AppPage::live, inRecording, false},
                          {AppPage::library, inRecording, true},
                          {AppPage::important, inRecording, true},
                          {AppPage::library, plain, false}};
    for (const Case& c : cases) {
        harness.model->setPage(c.page);
        TranscriptRow row(c.record, harness.model, false);
        EXPECT_EQ(row.canSeekRecording(), c.seek);
        EXPECT_EQ(child<QPushButton>(row, "timeStamp") != nullptr, c.seek);
        EXPECT_EQ(hasItem(row, "ui.e25bdb3998028e83"), c.seek);
        // The play button and the segment item go with the files, not with the page.
        EXPECT_EQ(child<IconButton>(row, "play") != nullptr, c.record.recordingFile.has_value());
        EXPECT_EQ(hasItem(row, "ui.86ebdf0da0533b9c"), c.record.audioFile.has_value());
    }
    // The row follows the page without being rebuilt by its list.
    TranscriptRow row(inRecording, harness.model, false);
    harness.model->setPage(AppPage::live);
    EXPECT_EQ(child<QPushButton>(row, "timeStamp"), nullptr);
    harness.model->setPage(AppPage::library);
    EXPECT_NE(child<QPushButton>(row, "timeStamp"), nullptr);
}

TEST(TranscriptRow, CaptureBusyDisablesOnlyThePlaybackControls) {
    Transcript record = withRecording(recordWith(QStringLiteral("a")));
    Transcript failed = withRecording(recordWith(QStringLiteral("b"), Transcript::State::failed));
    RowHarness harness({record, failed});
    harness.model->setPage(AppPage::library);
    TranscriptRow row(record, harness.model, false);
    TranscriptRow failedRow(failed, harness.model, false);
    for (const bool busy : {false, true}) {
        harness.model->setListening(busy);
        EXPECT_EQ(child<QPushButton>(row, "timeStamp")->isEnabled(), !busy);
        EXPECT_EQ(child<IconButton>(row, "play")->isEnabled(), !busy);
        EXPECT_EQ(itemEnabled(row, "ui.e25bdb3998028e83"), !busy);
        EXPECT_EQ(itemEnabled(row, "ui.86ebdf0da0533b9c"), !busy);
        EXPECT_TRUE(child<IconButton>(row, "important")->isEnabled());
        EXPECT_TRUE(child<IconButton>(row, "copy")->isEnabled());
        EXPECT_EQ(itemEnabled(row, "ui.2e8a27d3a971efe1"), true);
        EXPECT_EQ(itemEnabled(row, "ui.46120d8f0cc99362"), true);
        EXPECT_TRUE(child<QPushButton>(failedRow, "retry")->isEnabled());
    }
}

// A click on the text seeks (when seeking is offered and capture is idle); a drag that selects does not.
TEST(TranscriptRow, AClickOnTheTextSeeksUnlessBusyOrSelecting) {
    Transcript record = withRecording(recordWith(QStringLiteral("a long enough source text to drag over")));
    RowHarness harness({record});
    harness.h.write(QStringLiteral("Segments/segment.wav"), QByteArray("RIFF"));
    harness.model->setPage(AppPage::library);
    TranscriptRow row(record, harness.model, false);
    row.resize(600, 200);
    row.show();
    auto* source = child<QLabel>(row, "source");
    ASSERT_NE(source, nullptr);
    const auto plays = [&] { return int(harness.h.players.made.size()); };

    harness.model->setListening(true);
    QTest::mouseClick(source, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(plays(), 0);
    harness.model->setListening(false);
    QTest::mouseClick(source, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(plays(), 1);  // the recording is missing, so the segment plays
    QTest::mousePress(source, Qt::LeftButton, {}, QPoint(2, 5));
    QMouseEvent move(QEvent::MouseMove, QPointF(source->width() - 2, 5), source->mapToGlobal(QPointF(source->width() - 2, 5)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(source, &move);
    QTest::mouseRelease(source, Qt::LeftButton, {}, QPoint(source->width() - 2, 5));
    EXPECT_TRUE(source->hasSelectedText());
    EXPECT_EQ(plays(), 1);
}

TEST(TranscriptRow, ThePlayingRowIsHighlightedAndShowsPause) {
    Transcript first = recordWith(QStringLiteral("a"));
    first.audioFile = QStringLiteral("first.wav");
    Transcript second = recordWith(QStringLiteral("b"));
    second.audioFile = QStringLiteral("second.wav");
    RowHarness harness({first, second});
    harness.h.write(QStringLiteral("Segments/first.wav"), QByteArray("RIFF"));
    TranscriptRow firstRow(first, harness.model, false);
    TranscriptRow secondRow(second, harness.model, false);
    EXPECT_FALSE(firstRow.highlighted());
    harness.model->playSegment(first);
    ASSERT_TRUE(harness.model->isPlaying());
    EXPECT_TRUE(firstRow.highlighted());
    EXPECT_FALSE(secondRow.highlighted());
    EXPECT_EQ(child<IconButton>(firstRow, "play")->symbol(), QStringLiteral("pause.circle"));
    EXPECT_EQ(child<IconButton>(secondRow, "play")->symbol(), QStringLiteral("play.circle"));
    // Highlighted, even unseekable, the time stamp is in the accent colour.
    EXPECT_EQ(child<QLabel>(firstRow, "timeStamp")->palette().color(QPalette::WindowText), Theme::accent());
    EXPECT_EQ(child<QLabel>(secondRow, "timeStamp")->palette().color(QPalette::WindowText), Theme::muted());
    harness.model->pausePlayback();
    EXPECT_EQ(child<IconButton>(firstRow, "play")->symbol(), QStringLiteral("play.circle"));
}

TEST(TranscriptRow, PendingShowsTheDraftOnlyWithItsSource) {
    Transcript record = recordWith(QString(), Transcript::State::pending);
    RowHarness harness({record});
    LiveCaptions& captions = harness.model->captions();
    TranscriptRow row(record, harness.model, true);
    auto* pending = child<PendingTranscriptView>(row, "pending");
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(child<QLabel>(row, "pendingStatus")->text(), key("ui.d0a9f887172b1d73"));
    EXPECT_EQ(pending->shownSource(), QString());  // no draft

    captions.begin(record.id);
    captions.translation(QStringLiteral("translated ahead"), record.id);
    EXPECT_EQ(pending->shownSource(), QString());
    EXPECT_EQ(pending->shownTranslation(), QString());
    captions.source(QStringLiteral("spoken"), record.id);
    EXPECT_EQ(pending->shownSource(), QStringLiteral("spoken"));
    EXPECT_EQ(pending->shownTranslation(), QStringLiteral("translated ahead"));
    captions.settle(record.id);
    EXPECT_EQ(pending->shownSource(), QString());
    EXPECT_FALSE(child<QLabel>(row, "pendingStatus")->isHidden());
    // Neither the star nor (there being none in compact mode) the copy button serves a pending record.
    EXPECT_FALSE(child<IconButton>(row, "important")->isEnabled());
    EXPECT_EQ(child<IconButton>(row, "copy"), nullptr);
}

TEST(TranscriptRow, FailureTexts) {
    RowHarness harness({});
    struct Case {
        std::optional<QString> error;
        QString shown;
        InterfaceLanguage language = InterfaceLanguage::english;
    };
    const Case cases[] = {
        {std::nullopt, key("ui.efc81ced18eb3bb0")},
        {QString(), QString()},
        {QStringLiteral("The engine stopped."), QStringLiteral("The engine stopped.")},
        {QStringLiteral("/home/someone/models/x.gguf"), key("ui.fcb511db37fbf39b")},
        // The engine's own words, in a right-to-left interface, in an isolate that keeps their order.
        {QStringLiteral("The engine stopped (9)."),
         QChar(0x2068) + QStringLiteral("The engine stopped (9).") + QChar(0x2069), InterfaceLanguage::arabic},
    };
    for (const Case& c : cases) {
        InterfaceLocalization::shared().select(c.language, {});
        Transcript record = recordWith(QStringLiteral("a"), Transcript::State::failed);
        record.error = c.error;
        TranscriptRow row(record, harness.model, false);
        EXPECT_EQ(child<QLabel>(row, "failureText")->text(), c.shown) << c.error.value_or("<none>").toStdString();
        EXPECT_EQ(child<QLabel>(row, "failureTitle")->text(), key("ui.3065a9822732fd95"));
        EXPECT_FALSE(child<IconButton>(row, "important")->isEnabled());
        EXPECT_FALSE(child<IconButton>(row, "copy")->isEnabled());
    }
    InterfaceLocalization::shared().select(InterfaceLanguage::english, {});
}

TEST(TranscriptRow, RetryBelowTheMemoryMinimumOrWithoutTheEngineStaysFailed) {
    Transcript record = recordWith(QStringLiteral("a"), Transcript::State::failed);
    record.error = QStringLiteral("The engine stopped.");
    RowHarness harness({record});
    TranscriptRow row(record, harness.model, false);

    harness.h.commerce->memory = 8ull << 30;
    harness.model->setEngineReady(true);
    QTest::mouseClick(child<QPushButton>(row, "retry"), Qt::LeftButton);
    EXPECT_EQ(harness.stored(record.id).state, Transcript::State::failed);
    EXPECT_EQ(harness.model->errorMessage(), std::optional<QString>(QStringLiteral("needs 16 GiB")));

    harness.h.commerce->memory = 32ull << 30;
    harness.model->setEngineReady(false);
    QTest::mouseClick(child<QPushButton>(row, "retry"), Qt::LeftButton);
    EXPECT_EQ(harness.stored(record.id).state, Transcript::State::failed);
    EXPECT_TRUE(harness.model->showSettings());
}

TEST(TranscriptRow, TranslationOnlyWhenTheSelectedLanguagesDiffer) {
    Transcript record = recordWith(QStringLiteral("source"));
    for (const bool same : {false, true}) {
        RowHarness harness({record}, same);
        TranscriptRow row(record, harness.model, false);
        EXPECT_EQ(child<QLabel>(row, "translation") != nullptr, !same);
        EXPECT_EQ(plainTextOf(child<QLabel>(row, "source")), QStringLiteral("source"));
    }
    // An empty source shows the placeholder in the source's place.
    Transcript empty = recordWith(QString());
    RowHarness harness({empty});
    TranscriptRow row(empty, harness.model, false);
    EXPECT_EQ(plainTextOf(child<QLabel>(row, "source")), key("ui.a85fb56449ec8814"));
}

TEST(TranscriptRow, CopyJoinsTheNonEmptyTextsAndTellsTheUser) {
    struct Case {
        QString source, translation, copied;
    };
    const Case cases[] = {{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("one\ntwo")},
                          {QString(), QStringLiteral("two"), QStringLiteral("two")},
                          {QStringLiteral("one"), QString(), QStringLiteral("one")},
                          {QString(), QString(), QString()}};
    for (const Case& c : cases) {
        Transcript record = recordWith(c.source);
        record.translation = c.translation;
        RowHarness harness({record});
        TranscriptRow row(record, harness.model, false);
        QApplication::clipboard()->setText(QStringLiteral("previous"));
        QTest::mouseClick(child<IconButton>(row, "copy"), Qt::LeftButton);
        EXPECT_EQ(QApplication::clipboard()->text(), c.copied);
        EXPECT_EQ(harness.model->notice(), std::optional<QString>(key("ui.2b151234aa2b3e4b")));
        // The menu's copy items depend only on their own text.
        EXPECT_EQ(itemEnabled(row, "ui.2e8a27d3a971efe1"), !c.source.isEmpty());
        EXPECT_EQ(itemEnabled(row, "ui.032eb48c7a431ec0"), !c.translation.isEmpty());
    }
}

TEST(TranscriptRow, CompactModeHasSmallerInsetsAndNoCopyButton) {
    Transcript record = recordWith(QStringLiteral("a"));
    record.important = true;
    RowHarness harness({record});
    TranscriptRow full(record, harness.model, false);
    TranscriptRow compact(record, harness.model, true);
    EXPECT_EQ(full.layout()->contentsMargins(), QMargins(23, 22, 23, 22));
    EXPECT_EQ(compact.layout()->contentsMargins(), QMargins(18, 17, 18, 17));
    EXPECT_NE(child<IconButton>(full, "copy"), nullptr);
    EXPECT_EQ(child<IconButton>(compact, "copy"), nullptr);
    // The same menu in both modes; an important record offers to remove the mark.
    EXPECT_EQ(menuItems(full).size(), menuItems(compact).size());
    EXPECT_TRUE(hasItem(compact, "ui.aff6774088dda8d1"));
    EXPECT_EQ(child<IconButton>(compact, "important")->symbol(), QStringLiteral("star.fill"));
    EXPECT_TRUE(child<IconButton>(compact, "important")->selected());
    // The star writes through the model.
    QTest::mouseClick(child<IconButton>(full, "important"), Qt::LeftButton);
    EXPECT_FALSE(harness.stored(record.id).important);
}

TEST(TranscriptRow, RendersNotBlank) {
    Transcript record = recordWith(QStringLiteral("مرحبا بكم في المحاضرة"));
    record.important = true;
    RowHarness harness({record});
    TranscriptRow row(record, harness.model, false);
    row.resize(520, row.heightForWidth(520) > 0 ? row.heightForWidth(520) : row.sizeHint().height());
    EXPECT_GT(distinctColours(row.grab().toImage()), 8);
}

}  // namespace
