// ctest-label: summaries ui
// The summary panel on real widgets (offscreen), over the application model and the real summary queue with
// a scripted inference: which of the three views shows, the stale notice, sections, numbering, the language
// switch, the generate buttons and the grabs.
#include "App/Summary/SummaryView.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include "../Model/ModelFakes.h"
#include "../Summaries/FakeSummaryInference.h"
#include "ShellTestSupport.h"
#include "Summaries/SummaryCoordinator.h"
#include "ViewKit/SymbolLabel.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

SummaryContent contentNamed(const QString& name, int items = 1) {
    SummaryContent content;
    content.overview = name + QStringLiteral(" overview");
    for (int i = 0; i < items; ++i) content.keyPoints << name + QStringLiteral(" point %1").arg(i + 1);
    content.terms = {{name + QStringLiteral(" term"), QStringLiteral("a definition")}};
    content.actionItems = {name + QStringLiteral(" action")};
    content.openQuestions = {name + QStringLiteral(" question")};
    return content;
}

struct WidgetApplication {
    WidgetApplication() { ensureApplication(); }
};

// A model whose summary jobs are the real queue, answered by a script; the lecture is selected.
struct PanelHarness : WidgetApplication {
    ModelHarness h;
    std::shared_ptr<SummaryScript> script = std::make_shared<SummaryScript>(*h.clock);
    SummaryCoordinator* jobs = nullptr;
    AppModel* model = nullptr;
    Lecture lecture;

    explicit PanelHarness(const std::function<void(Lecture&)>& adjust = {}) {
        lecture = lectureNamed(QStringLiteral("Week 1"));
        lecture.records = {recordWith(QStringLiteral("Supply meets demand."))};
        if (adjust) adjust(lecture);
        Library library;
        library.lectures = {lecture};
        library.selectedID = lecture.id;
        writeLibrary(h, library);
        AppModelEnvironment environment = h.environment();
        auto coordinator = std::make_unique<SummaryCoordinator>(h.clock);
        jobs = coordinator.get();
        auto shared = script;
        coordinator->setInferenceFactory(
            [shared](const QString&) { return std::make_unique<FakeSummaryInference>(shared); });
        environment.summaryJobs = std::move(coordinator);
        h.model = std::make_unique<AppModel>(std::move(environment));
        model = h.model.get();
    }
    // The lecture as the model holds it now.
    Lecture current() const { return *model->selected(); }
};

Lecture withSummary(Lecture lecture, bool fresh = true) {
    lecture.summary = LectureSummary{contentNamed(QStringLiteral("source")), contentNamed(QStringLiteral("translated")),
                                     Instant{800000000}, 1,
                                     fresh ? lecture.fingerprint() : QStringLiteral("older transcript")};
    return lecture;
}

QStringList sectionNames(const SummaryView& view) {
    QStringList names;
    for (QObject* child : view.summaryContent()->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) names << widget->objectName();
    }
    return names;
}

QStringList labelTexts(const QWidget* root) {
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>()) texts << label->text();
    return texts;
}

TEST(SummaryView, AQueuedJobHidesTheSummaryUntilItLeavesTheQueue) {
    PanelHarness p([](Lecture& lecture) { lecture = withSummary(lecture); });
    SummaryView view(p.model, p.current());
    EXPECT_EQ(view.shown(), SummaryView::Shown::summary);

    ASSERT_TRUE(p.jobs->submit(p.current()));  // held at the gate: the engine is not ready
    EXPECT_EQ(view.shown(), SummaryView::Shown::job);
    EXPECT_EQ(view.jobMessage()->text(), p.jobs->state(p.lecture.id)->message());

    view.cancelButton()->click();
    EXPECT_EQ(view.shown(), SummaryView::Shown::summary);
}

TEST(SummaryView, AFailedJobReturnsToTheOldSummaryOrToTheEmptyView) {
    for (bool hadSummary : {true, false}) {
        SCOPED_TRACE(hadSummary ? "with a summary" : "without");
        PanelHarness p([&](Lecture& lecture) {
            if (hadSummary) lecture = withSummary(lecture);
        });
        p.script->responder = [](const SummaryScript::Request&) -> std::optional<SummaryScript::Reply> {
            return SummaryScript::Reply{std::make_exception_ptr(std::runtime_error("model unavailable"))};
        };
        p.model->setEngineReady(true);
        SummaryView view(p.model, p.current());
        ASSERT_TRUE(p.jobs->submit(p.current()));
        EXPECT_EQ(view.shown(), SummaryView::Shown::job);
        p.h.waitFor([&] { return !p.jobs->isQueued(p.lecture.id); });
        EXPECT_EQ(p.jobs->state(p.lecture.id)->phase, SummaryJobPhase::failed());
        EXPECT_EQ(view.shown(), hadSummary ? SummaryView::Shown::summary : SummaryView::Shown::empty);
    }
}

TEST(SummaryView, TheStaleNoticeShowsForASummaryOfAnOlderTranscript) {
    for (bool fresh : {true, false}) {
        PanelHarness p([&](Lecture& lecture) { lecture = withSummary(lecture, fresh); });
        SummaryView view(p.model, p.current());
        EXPECT_EQ(view.staleNotice() != nullptr, !fresh) << fresh;
    }
}

TEST(SummaryView, EmptySectionsAreLeftOutButTheOverviewCardStays) {
    PanelHarness p([](Lecture& lecture) {
        lecture = withSummary(lecture);
        lecture.summary->translation = SummaryContent{};  // nothing at all
        lecture.summary->source.terms.clear();
    });
    SummaryView view(p.model, p.current());
    QStringList names = sectionNames(view);
    EXPECT_TRUE(names.contains(QStringLiteral("ui.b05abe602f959c9b")));
    for (const char* section : {"ui.de981e0dfc57dd12", "ui.cdacd0b5b62a98d9", "ui.e03f3f9c0aa39224", "ui.a8ab98831f5c2323"})
        EXPECT_FALSE(names.contains(QString::fromLatin1(section))) << section;

    view.setShowSource(true);  // the source summary has all but its terms
    names = sectionNames(view);
    for (const char* section : {"ui.b05abe602f959c9b", "ui.de981e0dfc57dd12", "ui.e03f3f9c0aa39224", "ui.a8ab98831f5c2323"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(section))) << section;
    EXPECT_FALSE(names.contains(QStringLiteral("ui.cdacd0b5b62a98d9")));
}

TEST(SummaryView, ItemsAreNumberedWithAtLeastTwoDigits) {
    PanelHarness p([](Lecture& lecture) {
        lecture = withSummary(lecture);
        lecture.summary->translation = contentNamed(QStringLiteral("many"), 100);
    });
    SummaryView view(p.model, p.current());
    QWidget* keyPoints = view.summaryContent()->findChild<QWidget*>(QStringLiteral("ui.de981e0dfc57dd12"));
    ASSERT_NE(keyPoints, nullptr);
    QStringList numbers;
    for (const QLabel* label : keyPoints->findChildren<QLabel*>(QStringLiteral("itemNumber"))) numbers << label->text();
    ASSERT_EQ(numbers.size(), 100);
    EXPECT_EQ(numbers[0], QStringLiteral("01"));
    EXPECT_EQ(numbers[8], QStringLiteral("09"));
    EXPECT_EQ(numbers[98], QStringLiteral("99"));
    EXPECT_EQ(numbers[99], QStringLiteral("100"));
}

TEST(SummaryView, TheLanguageSwitchShowsOnlyForTwoLanguagesAndStartsOnTheTranslation) {
    PanelHarness p([](Lecture& lecture) { lecture = withSummary(lecture); });
    SummaryView view(p.model, p.current());
    EXPECT_FALSE(view.showSource());
    ASSERT_NE(view.languageSwitch(), nullptr);
    EXPECT_EQ(view.languageSwitch()->width(), 150);
    EXPECT_TRUE(labelTexts(view.summaryContent()).contains(QStringLiteral("translated overview")));
    const QList<QToolButton*> choices = view.languageSwitch()->findChildren<QToolButton*>();
    ASSERT_EQ(choices.size(), 2);
    EXPECT_EQ(choices[0]->text(), lectureLanguageTitle(p.lecture.targetLanguage));
    EXPECT_TRUE(choices[0]->isChecked());
    choices[1]->click();
    p.h.waitFor([&] { return view.showSource(); });
    EXPECT_TRUE(labelTexts(view.summaryContent()).contains(QStringLiteral("source overview")));

    // Another lecture starts again on its translation; one with equal languages has no switch.
    Lecture same = withSummary(lectureNamed(QStringLiteral("Week 2")));
    same.targetLanguage = same.sourceLanguage;
    view.setLecture(same);
    EXPECT_FALSE(view.showSource());
    EXPECT_EQ(view.languageSwitch(), nullptr);
    EXPECT_TRUE(labelTexts(view.summaryContent()).contains(QStringLiteral("translated overview")));
}

TEST(SummaryView, GenerateButtonsNeedTheMemoryAnIdleQueueAndForTheEmptyViewCompletedRecords) {
    struct Case {
        const char* name;
        bool summary;
        quint64 memory;
        bool queued;
        bool completed;
        bool enabled;
    };
    const quint64 enough = 17179869184ull;
    const std::vector<Case> cases = {
        {"empty, ready", false, enough, false, true, true},
        {"empty, below 16 GiB", false, enough - 1, false, true, false},
        {"empty, no completed records", false, enough, false, false, false},
        {"summary, ready", true, enough, false, true, true},
        {"summary, below 16 GiB", true, enough - 1, false, true, false},
        {"summary, queued", true, enough, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelHarness p([&](Lecture& lecture) {
            if (c.summary) lecture = withSummary(lecture);
            if (!c.completed) lecture.records = {recordWith(QStringLiteral("still running"), Transcript::State::pending)};
        });
        p.h.commerce->memory = c.memory;
        SummaryView view(p.model, p.current());
        if (c.queued) {
            ASSERT_TRUE(p.jobs->submit(p.current()));
            // The footer button is read from the summary that the job view hides.
            view.setLecture(p.current());
        }
        QPushButton* button = c.summary ? view.generateAgainButton() : view.generateButton();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->isEnabled(), c.enabled);
    }
}

TEST(SummaryView, TheGenerateButtonQueuesTheSelectedLecture) {
    PanelHarness p;
    p.model->setEngineReady(true);
    p.script->responder = [](const SummaryScript::Request&) -> std::optional<SummaryScript::Reply> { return std::nullopt; };
    SummaryView view(p.model, p.current());
    view.generateButton()->click();
    EXPECT_TRUE(p.jobs->isQueued(p.lecture.id));
    EXPECT_EQ(view.shown(), SummaryView::Shown::job);
}

// The job view's detail wraps onto as many lines as it needs in every language, and the progress bar above
// it is the theme's thin accent bar.
TEST(SummaryView, TheJobViewShowsItsWholeDetailInEveryLanguage) {
    PanelHarness p;
    SummaryView view(p.model, p.current());
    view.resize(760, 620);
    view.show();
    ASSERT_TRUE(p.jobs->submit(p.current()));
    ASSERT_EQ(view.shown(), SummaryView::Shown::job);
    auto* detail = view.findChild<QLabel*>(QStringLiteral("summary-job-detail"));
    ASSERT_NE(detail, nullptr);
    for (InterfaceLanguage language : L10n::supportedLanguages()) {
        p.model->setInterfaceLanguage(language);
        QCoreApplication::processEvents();
        SCOPED_TRACE(detail->text().toStdString());
        ASSERT_TRUE(detail->isVisible());
        const QRect needed = QFontMetrics(detail->font())
                                 .boundingRect(QRect(0, 0, detail->contentsRect().width(), 100000),
                                               Qt::TextWordWrap, detail->text());
        EXPECT_GE(detail->contentsRect().height(), needed.height());
        EXPECT_LE(needed.width(), detail->contentsRect().width());
        EXPECT_TRUE(view.rect().contains(QRect(detail->mapTo(&view, QPoint(0, 0)), detail->size())));
    }
    auto* bar = view.findChild<QProgressBar*>(QStringLiteral("summary-progress"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->height(), 6);
    EXPECT_EQ(bar->palette().color(QPalette::Highlight), Theme::accent());
}

TEST(SummaryView, GrabsOfTheThreeViewsAreNotBlankAlsoUnderArabic) {
    for (InterfaceLanguage language : {InterfaceLanguage::english, InterfaceLanguage::arabic}) {
        PanelHarness p([](Lecture& lecture) { lecture = withSummary(lecture); });
        p.model->setInterfaceLanguage(language);
        SummaryView view(p.model, p.current());
        view.resize(760, 620);
        view.show();
        EXPECT_GT(distinctColours(view.grab().toImage()), 4) << "summary";
        ASSERT_TRUE(p.jobs->submit(p.current()));
        EXPECT_GT(distinctColours(view.grab().toImage()), 4) << "job";
        p.jobs->cancel(p.lecture.id);
        Lecture bare = p.current();
        bare.summary.reset();
        view.setLecture(bare);
        EXPECT_EQ(view.shown(), SummaryView::Shown::empty);
        EXPECT_GT(distinctColours(view.grab().toImage()), 4) << "empty";
    }
}

}  // namespace
