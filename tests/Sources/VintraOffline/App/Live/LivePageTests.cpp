// ctest-label: ui
// The live page on real widgets, driven by the model: the page's slots and focus mode, the hardware
// notice, and the transcript panel on a lecture of 5,000 records.
#include "App/Live/CaptureControls.h"
#include "App/Live/CourseCard.h"
#include "App/Live/LiveTranscriptPanel.h"
#include "App/Live/LiveView.h"
#include "App/Live/TranscriptRow.h"
#include "App/Live/OfflineHardwareNotice.h"
#include "App/RootView.h"
#include "Model/AppModel.h"
#include "ViewKit/QuickHelp.h"
#include "ViewKit/ReduceMotion.h"
#include "ViewKit/StatusPill.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"

#include "ViewKit/EmptyState.h"
#include "ViewKit/IconButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "../Model/ModelFakes.h"
#include "RootViewTestSupport.h"
#include "ShellTestSupport.h"

namespace {

constexpr quint64 kMinimum = quint64(1) << 34;

bool eventually(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 5000);
}

Lecture lectureWith(int records) {
    Lecture lecture = lectureNamed(QStringLiteral("Optics"));
    for (int i = 0; i < records; ++i) {
        Transcript record =
            recordWith(QStringLiteral("Line %1 about the refraction of light in glass").arg(i));
        record.offset = i * 4.0;
        record.translation = QStringLiteral("第 %1 行").arg(i);
        lecture.records.append(record);
    }
    return lecture;
}

struct Page : RootViewFixture {
    explicit Page(std::optional<Lecture> lecture, quint64 memory = quint64(1) << 35) {
        ReduceMotion::shared().setReduce(false);
        Library library;
        if (lecture) {
            library.lectures = {*lecture};
            library.selectedID = lecture->id;
        }
        writeLibrary(harness, library);
        startModel();
        harness.commerce->memory = memory;
        showView();
    }
    LiveView* live() const { return view->liveView(); }
    LiveTranscriptPanel* panel() const { return live()->transcriptPanel(); }
    RecordListView* list() const { return panel()->list(); }
    QScrollBar* bar() const { return list()->verticalScrollBar(); }
    void addRecord(const QString& text) {
        model->updateSelected([&](Lecture& lecture) {
            Transcript record = recordWith(text);
            record.offset = lecture.records.size() * 4.0;
            lecture.records.append(record);
        });
    }
    void wheel(int delta) const {
        const QPointF inside(list()->viewport()->width() / 2.0, list()->viewport()->height() / 2.0);
        QWheelEvent event(inside, list()->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list()->viewport(), &event);
    }
    // The record whose row covers the top edge of the visible area, and that row's top.
    std::pair<QUuid, int> topRow() const {
        // The lecture is held for the loop: selected() returns a copy, which a range over its member
        // would not keep alive.
        const std::optional<Lecture> lecture = model->selected();
        for (const Transcript& record : lecture->records) {
            const QWidget* row = list()->rowWidget(record.id);
            if (row && row->y() <= 0 && row->geometry().bottom() >= 0) return {record.id, row->y()};
        }
        return {};
    }
    bool atEnd() const { return bar()->maximum() > 0 && bar()->value() == bar()->maximum(); }
};

TEST(LivePage, WithoutALectureTheEmptyStateWithItsButtonAndNoPanel) {
    Page p(std::nullopt);
    // The model opens a first lecture in an empty library; without a selection there is none in front.
    QSet<QUuid> all;
    for (const Lecture& lecture : p.model->library().lectures) all.insert(lecture.id);
    QCoro::Task<bool> deleting = p.model->deleteLectures(all);
    ASSERT_TRUE(QCoro::waitFor(deleting));
    Page::settle();
    ASSERT_FALSE(p.model->selected().has_value());
    EXPECT_TRUE(p.live()->noLecture()->isVisible());
    EXPECT_FALSE(p.panel()->isVisible());
    EXPECT_FALSE(p.live()->studyCompanion()->isVisible());
    EXPECT_TRUE(p.live()->introduction()->isVisible());
    auto* create = p.live()->findChild<QPushButton*>(QStringLiteral("live.new-lecture"));
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->property("textKey").toString(), QStringLiteral("ui.a79c02ad3b8027b6"));
    create->click();
    Page::settle();
    EXPECT_TRUE(p.model->selected().has_value());
    EXPECT_TRUE(p.panel()->isVisible());
    EXPECT_GT(distinctColours(p.view->grab().toImage()), 20);
}

TEST(LivePage, SetupBannerOpensTheAccountWindowOnTheModelTab) {
    Page p(lectureWith(0));
    ASSERT_FALSE(p.model->engineReady());
    ASSERT_TRUE(p.live()->setupBanner()->isVisible());
    EXPECT_FALSE(p.live()->hardwareNotice()->isVisible());
    p.live()->setupBanner()->findChild<QPushButton*>(QStringLiteral("live.setup-banner.button"))->click();
    EXPECT_EQ(p.model->accountTab(), 1);
    EXPECT_TRUE(p.model->showAccount());

    p.model->setEngineReady(true);
    Page::settle();
    EXPECT_FALSE(p.live()->setupBanner()->isVisible());
}

TEST(LivePage, CompanionLinkOpensTheLibraryOnItsSummaryTab) {
    Page p(lectureWith(3));
    ASSERT_TRUE(p.live()->studyCompanion()->isVisible());
    EXPECT_EQ(p.live()->findChild<QLabel*>(QStringLiteral("study-companion.completed"))->text(),
              QStringLiteral("3"));
    EXPECT_EQ(p.live()->findChild<QLabel*>(QStringLiteral("study-companion.important"))->text(),
              QStringLiteral("0"));
    p.live()->findChild<QPushButton*>(QStringLiteral("study-companion.summary-link"))->click();
    EXPECT_EQ(p.model->page(), AppPage::library);
    EXPECT_TRUE(p.model->summaryTab());
}

TEST(LivePage, FocusModeHidesTheIntroductionAndCompactsTheCard) {
    Page p(lectureWith(2));
    p.model->setFocusClassroom(false);
    p.model->setEngineReady(true);
    p.model->setListening(true);
    Page::settle();
    // Capturing: the companion goes and the panel takes the whole width.
    EXPECT_FALSE(p.live()->studyCompanion()->isVisible());
    EXPECT_EQ(p.panel()->width(), p.panel()->parentWidget()->width());
    EXPECT_TRUE(p.live()->introduction()->isVisible());
    IconButton* focus = p.live()->courseCard()->focusButton();
    ASSERT_TRUE(focus->isVisible());
    EXPECT_FALSE(p.live()->courseCard()->sourceRow()->isVisible());
    EXPECT_TRUE(p.live()->courseCard()->languageRow()->isVisible());

    focus->click();
    Page::settle();
    ASSERT_TRUE(eventually([&] { return !p.live()->introduction()->isVisible(); }));
    EXPECT_FALSE(p.live()->courseCard()->languageRow()->isVisible());
    EXPECT_EQ(p.live()->courseCard()->sourcePicker()->width(), 83);
    EXPECT_EQ(p.live()->courseCard()->focusButton()->property("symbol").toString(),
              QStringLiteral("arrow.down.right.and.arrow.up.left"));
    EXPECT_GT(distinctColours(p.view->grab().toImage()), 20);

    // Under reduced motion the introduction comes back at once when focus ends.
    ReduceMotion::shared().setReduce(true);
    focus->click();
    Page::settle();
    EXPECT_TRUE(p.live()->introduction()->isVisible());
    EXPECT_TRUE(p.live()->courseCard()->languageRow()->isVisible());
    ReduceMotion::shared().setReduce(false);
}

TEST(LivePage, IdleGrabIsNotBlankAndATitleShowsItsCharacters) {
    Lecture lecture = lectureWith(4);
    lecture.title = QStringLiteral("<b>x</b>");
    Page p(lecture);
    ElidedLabel* title = p.live()->courseCard()->title();
    EXPECT_EQ(title->fullText(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_GT(distinctColours(p.view->grab().toImage()), 20);
}

// A source tile narrower than its description ends it with an ellipsis, never mid-letter, and its hover
// help holds the whole description.
TEST(LivePage, ASourceTileTooNarrowForItsDescriptionElidesItAndHelpsWithAllOfIt) {
    Page p(lectureWith(0));
    p.view->resize(RootView::kMinimumWidth, RootView::kMinimumHeight);
    RootViewFixture::settle();
    const QList<SourceOption*> tiles = p.live()->courseCard()->findChildren<SourceOption*>();
    ASSERT_EQ(tiles.size(), 3);
    int elided = 0;
    for (const SourceOption* tile : tiles) {
        const auto* detail = tile->findChild<ElidedLabel*>();
        ASSERT_NE(detail, nullptr);
        const auto* help = tile->findChild<QuickHelpTracker*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->text(), detail->fullText());
        EXPECT_LE(QFontMetrics(detail->font()).horizontalAdvance(detail->text()),
                  detail->contentsRect().width());
        if (detail->text() != detail->fullText()) {
            ++elided;
            EXPECT_TRUE(detail->text().endsWith(QChar(0x2026))) << detail->text().toStdString();
        }
    }
    EXPECT_GT(elided, 0) << "at the smallest window the longest description does not fit its tile";
}

// A widget's rectangle in `ancestor`'s coordinates.
QRect rectIn(const QWidget* widget, const QWidget* ancestor) {
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

TEST(LivePage, AtTheMinimumSizeEverySourceChoiceShowsWhole) {
    Page p(lectureWith(4));
    p.view->resize(RootView::kMinimumWidth, RootView::kMinimumHeight);
    Page::settle();
    CourseCard* card = p.live()->courseCard();
    ASSERT_TRUE(card->sourceRow()->isVisible());
    const QList<SourceOption*> options = card->sourceRow()->findChildren<SourceOption*>();
    ASSERT_EQ(options.size(), 3);
    for (const SourceOption* option : options) {
        SCOPED_TRACE(option->objectName().toStdString());
        EXPECT_GE(option->height(), option->minimumSizeHint().height());
        EXPECT_TRUE(card->rect().contains(rectIn(option, card)));
        for (const QLabel* label : option->findChildren<QLabel*>()) {
            if (label->isHidden()) continue;
            EXPECT_TRUE(option->rect().contains(rectIn(label, option))) << label->text().toStdString();
            EXPECT_GE(label->height(), label->sizeHint().height()) << label->text().toStdString();
        }
    }
    // Nor is the card's frame squeezed below the height its content needs.
    EXPECT_GE(card->parentWidget()->height(), card->parentWidget()->minimumSizeHint().height());
}

TEST(HardwareNotice, ShownJustBelowTheMinimumAndTallerWhenNarrow) {
    {
        Page p(lectureWith(0), kMinimum);
        EXPECT_FALSE(p.live()->hardwareNotice()->isVisible());
        EXPECT_TRUE(p.live()->setupBanner()->isVisible());
        EXPECT_TRUE(p.live()->captureControls()->primaryButton()->isEnabled());
    }
    Page p(lectureWith(0), kMinimum - 1);
    OfflineHardwareNotice* notice = p.live()->hardwareNotice();
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(p.live()->setupBanner()->isVisible());
    EXPECT_EQ(notice->objectName(), QStringLiteral("hardware.memory.notice"));
    EXPECT_FALSE(p.live()->captureControls()->primaryButton()->isEnabled());
    EXPECT_FALSE(p.live()->captureControls()->importButton()->isEnabled());

    OfflineHardwareNotice alone(p.harness.commerce);
    alone.message()->setText(QString(40, QChar(u'w')).replace(QStringLiteral("w"), QStringLiteral("word ")));
    const int wide = alone.heightForWidth(900);
    const int narrow = alone.heightForWidth(260);
    EXPECT_GT(narrow, wide);
}

struct Transcript5000 : Page {
    Transcript5000() : Page(lectureWith(5000)) {
        model->setEngineReady(true);
        settle();
        eventually([&] { return atEnd(); });
    }
};

TEST(LiveTranscriptPanel, OpensAtTheNewestLineWithFewRowWidgets) {
    Transcript5000 p;
    EXPECT_TRUE(p.atEnd());
    EXPECT_TRUE(p.model->followLatest());
    // Only the rows near the visible area have widgets.
    EXPECT_GT(p.list()->liveRowCount(), 0);
    EXPECT_LT(p.list()->createdRowCount(), 120);
    EXPECT_FALSE(p.panel()->jumpButton()->isVisible());
}

TEST(LiveTranscriptPanel, ANewRecordWhileFollowingEndsAtTheMaximumAfterTheAnimation) {
    Transcript5000 p;
    p.addRecord(QStringLiteral("a new line"));
    Page::settle();
    ASSERT_TRUE(eventually([&] { return p.list()->animating() || p.atEnd(); }));
    ASSERT_TRUE(eventually([&] { return !p.list()->animating() && p.atEnd(); }));

    // Under reduced motion the same scroll lands after the one yield, without an animation.
    ReduceMotion::shared().setReduce(true);
    p.addRecord(QStringLiteral("another line"));
    Page::settle();
    EXPECT_FALSE(p.list()->animating());
    EXPECT_TRUE(p.atEnd());
    ReduceMotion::shared().setReduce(false);
}

// A record recognised in place (the lecture's shape unchanged) refills the row it already has, at once and
// without a new widget; the library is not told.
TEST(LiveTranscriptPanel, ARecordRecognisedInPlaceRefillsItsOwnRow) {
    Lecture lecture = lectureWith(30);
    const QUuid id = lecture.records.back().id;
    Page p(lecture);
    p.model->setEngineReady(true);
    Page::settle();
    ASSERT_TRUE(eventually([&] { return p.atEnd(); }));
    auto* row = qobject_cast<TranscriptRow*>(p.list()->rowWidget(id));
    ASSERT_NE(row, nullptr);
    const int created = p.list()->createdRowCount();
    QSignalSpy library(p.model, &AppModel::libraryChanged);

    p.model->updateRecord(lecture.id, id, [](Transcript& record) {
        record.source = QStringLiteral("the recognised line");
        record.important = true;
    });
    EXPECT_EQ(p.list()->rowWidget(id), row);
    EXPECT_EQ(row->record().source, QStringLiteral("the recognised line"));
    EXPECT_TRUE(row->record().important);
    EXPECT_EQ(library.count(), 0);
    Page::settle();
    EXPECT_EQ(p.list()->createdRowCount(), created);
    // A row filled again later (scrolled out and back) shows the record as it is now.
    p.list()->verticalScrollBar()->setValue(0);
    Page::settle();
    p.list()->scrollToEnd();
    Page::settle();
    auto* again = qobject_cast<TranscriptRow*>(p.list()->rowWidget(id));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->record().source, QStringLiteral("the recognised line"));
}

TEST(LiveTranscriptPanel, AWheelTurnsFollowOffAndRestingNearTheEndTurnsItOn) {
    Transcript5000 p;
    p.wheel(480);  // up
    EXPECT_FALSE(p.model->followLatest());
    Page::settle();
    EXPECT_TRUE(p.panel()->jumpButton()->isVisible());
    EXPECT_FALSE(p.panel()->followSwitch()->isChecked());

    // New records no longer move the list: the row at the top stays where it is.
    const auto [topID, topY] = p.topRow();
    p.addRecord(QStringLiteral("while reading"));
    Page::settle();
    QTest::qWait(250);  // longer than the follow animation would have taken
    ASSERT_NE(p.list()->rowWidget(topID), nullptr);
    EXPECT_EQ(p.list()->rowWidget(topID)->y(), topY);
    EXPECT_FALSE(p.atEnd());

    // Resting 65 from the end keeps follow off; 64 turns it on.
    for (const auto& [fromEnd, follows] : {std::pair{65, false}, std::pair{64, true}}) {
        SCOPED_TRACE(fromEnd);
        p.wheel(120);
        p.bar()->setValue(p.bar()->maximum() - fromEnd);
        ASSERT_TRUE(eventually([&] { return p.list()->scrollPhase() == RecordListView::ScrollPhase::idle; }));
        EXPECT_EQ(p.model->followLatest(), follows);
    }
    Page::settle();
    EXPECT_FALSE(p.panel()->jumpButton()->isVisible());
    ASSERT_TRUE(eventually([&] { return p.atEnd() && !p.list()->animating(); }));
}

TEST(LiveTranscriptPanel, SwitchingFollowOffNeverScrollsAndTheJumpButtonReturns) {
    Transcript5000 p;
    p.bar()->setValue(p.bar()->maximum() - 2000);
    const int value = p.bar()->value();
    p.panel()->followSwitch()->click();
    EXPECT_FALSE(p.model->followLatest());
    Page::settle();
    EXPECT_EQ(p.bar()->value(), value);
    ASSERT_TRUE(p.panel()->jumpButton()->isVisible());

    p.panel()->jumpButton()->click();
    EXPECT_TRUE(p.model->followLatest());
    ASSERT_TRUE(eventually([&] { return p.atEnd() && !p.list()->animating(); }));
}

// Whatever the end of a capture changes around the list (the companion column comes back and narrows it,
// the caption under the records goes), a list that follows stays at its newest record.
TEST(LiveTranscriptPanel, TheEndOfACaptureKeepsAFollowingListAtTheNewestRecord) {
    for (const bool focused : {false, true}) {
        SCOPED_TRACE(focused ? "focus mode" : "plain");
        Transcript5000 p;
        p.model->setFocusClassroom(focused);
        p.model->setListening(true);
        Page::settle();
        p.addRecord(QStringLiteral("said while listening"));
        Page::settle();
        ASSERT_TRUE(eventually([&] { return !p.list()->animating() && p.atEnd(); }));
        p.model->setListening(false);
        Page::settle();
        ASSERT_TRUE(p.model->followLatest());
        EXPECT_TRUE(p.panel()->followSwitch()->isChecked());
        EXPECT_TRUE(eventually([&] { return !p.list()->animating() && p.atEnd(); }))
            << p.bar()->value() << " of " << p.bar()->maximum();
        const QUuid newest = p.model->selected()->records.back().id;
        const QWidget* row = p.list()->rowWidget(newest);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(p.list()->viewport()->rect().contains(row->geometry().center()));
    }
}

TEST(LiveTranscriptPanel, TheEmptyStateGoesAsSoonAsCaptureStarts) {
    Page p(lectureWith(0));
    ASSERT_TRUE(p.panel()->emptyState()->isVisible());
    EXPECT_GE(p.panel()->emptyState()->height(), 220);
    p.model->setListening(true);
    Page::settle();
    EXPECT_FALSE(p.panel()->emptyState()->isVisible());
    EXPECT_TRUE(p.panel()->statusPill()->isVisible());
}

TEST(LiveTranscriptPanel, StatusAndNoticeWithAModelPathShowRedacted) {
    Page p(lectureWith(3));
    const QString path = QStringLiteral("/home/ada/.local/share/VintraOffline/models/asr-large-v3.gguf");
    p.model->setRealtimeStatus(QStringLiteral("Speech engine failed: ") + path);
    p.model->setRealtimeNotice(QStringLiteral("Could not load ") + path);
    p.model->setListening(true);
    Page::settle();

    const QString pill = p.panel()->statusPill()->text();
    EXPECT_FALSE(pill.contains(QStringLiteral("/home/ada"))) << pill.toStdString();
    EXPECT_EQ(pill, L10n::display(ModelDisplayPrivacy::userFacing(p.model->realtimeStatus())));
    const QString footer = p.panel()->footerText()->fullText();
    EXPECT_FALSE(footer.contains(QStringLiteral("asr-large"))) << footer.toStdString();
    EXPECT_EQ(p.panel()->footerSymbol()->property("symbol").toString(), QStringLiteral("info.circle"));
    auto* help = p.panel()->footerText()->findChild<QuickHelpTracker*>();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->text(), footer);
    EXPECT_FALSE(p.panel()->footerText()->text().contains(u'\n'));

    p.model->setRealtimeNotice(std::nullopt);
    Page::settle();
    EXPECT_EQ(p.panel()->footerSymbol()->property("symbol").toString(), QStringLiteral("lock.shield"));
    EXPECT_EQ(p.panel()->footerText()->property("textKey").toString(), QStringLiteral("ui.5992c408b1f70dd7"));
}

}  // namespace

namespace {

// Right to left in Arabic: the tagline keeps its letters joined and the language arrow points from the
// lecture's language on the right to the translation's on the left; both turn back with English.
TEST(LivePage, ArabicJoinsTheTaglineAndTurnsTheLanguageArrow) {
    Page p(lectureWith(2));
    auto* tagline = p.live()->findChild<QLabel*>(QStringLiteral("live.tagline"));
    auto* arrow = p.live()->courseCard()->languageRow()->findChild<QLabel*>(QStringLiteral("course.language-arrow"));
    ASSERT_NE(tagline, nullptr);
    ASSERT_NE(arrow, nullptr);
    const QImage rightward = arrow->pixmap().toImage();
    EXPECT_EQ(tagline->font().letterSpacing(), 2);

    p.model->setInterfaceLanguage(InterfaceLanguage::arabic);
    p.view->setLayoutDirection(Qt::RightToLeft);
    Page::settle();
    EXPECT_EQ(tagline->font().letterSpacing(), 0) << tagline->text().toStdString();
    EXPECT_NE(arrow->pixmap().toImage(), rightward);
    EXPECT_EQ(arrow->pixmap().toImage(), rightward.mirrored(true, false));

    p.model->setInterfaceLanguage(InterfaceLanguage::english);
    p.view->setLayoutDirection(Qt::LeftToRight);
    Page::settle();
    EXPECT_EQ(tagline->font().letterSpacing(), 2);
    EXPECT_EQ(arrow->pixmap().toImage(), rightward);
}

TEST(LivePage, ANewInterfaceLanguageShowsEveryTextAgain) {
    Page p(lectureWith(2));
    p.model->setInterfaceLanguage(InterfaceLanguage::german);
    Page::settle();
    int checked = 0;
    int translated = 0;
    for (const QLabel* label : p.live()->findChildren<QLabel*>()) {
        const QString key = label->property("textKey").toString();
        if (key.isEmpty() || !label->isVisibleTo(p.live()) || label->textFormat() == Qt::RichText) continue;
        const QString expected = L10n::tWith(key, label->property("textArguments").toStringList());
        const QString shown = qobject_cast<const ElidedLabel*>(label)
                                  ? static_cast<const ElidedLabel*>(label)->fullText()
                                  : label->text();
        EXPECT_EQ(shown, expected) << key.toStdString();
        ++checked;
        const QString english =
            L10n::render(key, label->property("textArguments").toStringList(), InterfaceLanguage::english);
        if (shown != english) ++translated;
    }
    EXPECT_GT(checked, 10);
    EXPECT_GT(translated, 0) << "some of these texts have a German catalogue entry";
    p.model->setInterfaceLanguage(InterfaceLanguage::english);
    Page::settle();
}

}  // namespace
