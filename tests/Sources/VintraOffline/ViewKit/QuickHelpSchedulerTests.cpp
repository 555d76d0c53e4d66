#include "ViewKit/QuickHelp.h"

#include "WidgetTestSupport.h"

#include <QCursor>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A hand-driven delay: records pending calls; the test fires them.
struct FakeDelay {
    struct Pending {
        std::chrono::milliseconds delay;
        std::function<void()> fire;
        bool cancelled = false;
    };
    std::vector<std::shared_ptr<Pending>> calls;

    QuickHelpDelay function() {
        return [this](std::chrono::milliseconds delay, std::function<void()> fire) -> std::function<void()> {
            auto pending = std::make_shared<Pending>(Pending{delay, std::move(fire)});
            calls.push_back(pending);
            return [pending] { pending->cancelled = true; };
        };
    }
    void fire(size_t index) {
        if (!calls[index]->cancelled) calls[index]->fire();
    }
};

TEST(QuickHelpScheduler, ShowsAfterTheDelayOnlyForTheOwner) {
    FakeDelay delay;
    QuickHelpScheduler scheduler(delay.function());
    int hides = 0;
    scheduler.onHide = [&] { ++hides; };
    QStringList shown;
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();

    scheduler.enter(a, 300ms, [&] { shown << "a"; });
    EXPECT_EQ(delay.calls.at(0)->delay, 300ms);
    EXPECT_EQ(scheduler.owner(), a);
    EXPECT_TRUE(shown.isEmpty());
    delay.fire(0);
    EXPECT_EQ(shown, QStringList{"a"});
    EXPECT_FALSE(scheduler.waiting());

    // Entering b hides a at once; a's late exit does not hide b.
    const int hidesBefore = hides;
    scheduler.enter(b, 300ms, [&] { shown << "b"; });
    EXPECT_EQ(hides, hidesBefore + 1);
    scheduler.exit(a);
    EXPECT_EQ(scheduler.owner(), b);
    delay.fire(1);
    EXPECT_EQ(shown, (QStringList{"a", "b"}));

    scheduler.exit(b);
    EXPECT_TRUE(scheduler.owner().isNull());
}

TEST(QuickHelpScheduler, SupersededOrCancelledDelaysShowNothing) {
    FakeDelay delay;
    QuickHelpScheduler scheduler(delay.function());
    QStringList shown;
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    scheduler.enter(a, 300ms, [&] { shown << "a"; });
    scheduler.enter(b, 300ms, [&] { shown << "b"; });
    EXPECT_TRUE(delay.calls[0]->cancelled);
    delay.calls[0]->fire();  // a timer that fired despite its cancellation
    EXPECT_TRUE(shown.isEmpty());
    scheduler.cancel();
    delay.fire(1);
    EXPECT_TRUE(shown.isEmpty());

    int hides = 0;
    scheduler.onHide = [&] { ++hides; };
    scheduler.cancel();
    scheduler.cancel();
    EXPECT_EQ(hides, 2) << "every cancel runs the hide";
}

TEST(QuickHelpPresenter, ShowsBesideTheHoveredWidgetAndHidesOnClick) {
    ensureApplication();
    QWidget window;
    window.resize(400, 300);
    auto* button = new QPushButton(QStringLiteral("Go"), &window);
    button->setGeometry(100, 100, 80, 30);
    quickHelp(button, QStringLiteral("Start the lecture"));
    auto* silent = new QPushButton(QStringLiteral("Quiet"), &window);
    silent->setGeometry(200, 100, 80, 30);
    quickHelp(silent, QString());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QuickHelpPresenter& presenter = QuickHelpPresenter::shared();
    QCursor::setPos(button->mapToGlobal(QPoint(40, 15)));
    auto* tracker = button->findChild<QuickHelpTracker*>();
    ASSERT_NE(tracker, nullptr);
    presenter.show(tracker);
    ASSERT_TRUE(presenter.panel()->isVisible());
    EXPECT_EQ(presenter.shownText(), QStringLiteral("Start the lecture"));
    const QRect panel = presenter.panel()->geometry();
    EXPECT_EQ(panel.top(), button->mapToGlobal(QPoint(0, 30)).y() + 6);

    // The text follows a change while shown.
    quickHelp(button, QStringLiteral("Stop the lecture"));
    EXPECT_EQ(presenter.shownText(), QStringLiteral("Stop the lecture"));

    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(presenter.panel()->isVisible());
    EXPECT_TRUE(presenter.scheduler().owner().isNull());

    // An empty help text schedules nothing.
    presenter.enter(silent->findChild<QuickHelpTracker*>());
    EXPECT_TRUE(presenter.scheduler().owner().isNull());

    // The pointer no longer over the widget: nothing is shown.
    QCursor::setPos(window.mapToGlobal(QPoint(390, 290)));
    presenter.show(tracker);
    EXPECT_FALSE(presenter.panel()->isVisible());

    // Help that is showing goes away with its control.
    QCursor::setPos(button->mapToGlobal(QPoint(40, 15)));
    presenter.scheduler().enter(tracker->identity(), std::chrono::milliseconds(0), [] {});
    presenter.show(tracker);
    ASSERT_TRUE(presenter.panel()->isVisible());
    delete button;
    EXPECT_FALSE(presenter.panel()->isVisible());
    EXPECT_TRUE(presenter.scheduler().owner().isNull());
}

}  // namespace
