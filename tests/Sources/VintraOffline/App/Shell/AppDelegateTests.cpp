#include "App/Shell/AppDelegate.h"

#include "ShellTestSupport.h"

#include <QCoro/QCoroSignal>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A shutdown the test finishes by hand.
class ManualShutdown final : public QObject {
    Q_OBJECT
  public:
    int started = 0;
    void finish() { emit finished(); }
  signals:
    void finished();
};

TEST(AppDelegate, QuittingTwiceTerminatesOnceAfterTheShutdown) {
    ensureApplication();
    ManualShutdown shutdown;
    int terminations = 0;
    AppDelegate delegate({[&]() -> QCoro::Task<> {
                              ++shutdown.started;
                              co_await qCoro(&shutdown, &ManualShutdown::finished);
                          },
                          [&] { ++terminations; }});

    EXPECT_EQ(delegate.requestTermination(), AppDelegate::Answer::cancel);
    EXPECT_TRUE(delegate.terminating());
    EXPECT_EQ(delegate.requestTermination(), AppDelegate::Answer::cancel)
        << "a request during shutdown is dropped";
    QCoreApplication::processEvents();
    EXPECT_EQ(shutdown.started, 1);
    EXPECT_EQ(terminations, 0);

    shutdown.finish();
    QCoreApplication::processEvents();
    EXPECT_TRUE(delegate.shutdownComplete());
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(terminations, 1) << "the repeated request ends the process";
    EXPECT_EQ(delegate.requestTermination(), AppDelegate::Answer::terminateNow);
    EXPECT_EQ(terminations, 1) << "terminated exactly once";
    EXPECT_EQ(shutdown.started, 1);
}

TEST(AppDelegate, WithoutAModelTheProcessEndsAtOnce) {
    ensureApplication();
    int terminations = 0;
    AppDelegate delegate({{}, [&] { ++terminations; }});
    EXPECT_EQ(delegate.requestTermination(), AppDelegate::Answer::terminateNow);
    EXPECT_EQ(terminations, 1);
}

TEST(AppDelegate, AfterAShutdownRunElsewhereAQuitEndsAtOnceWithoutAnother) {
    ensureApplication();
    int shutdowns = 0;
    int terminations = 0;
    AppDelegate delegate({[&]() -> QCoro::Task<> {
                              ++shutdowns;
                              co_return;
                          },
                          [&] { ++terminations; }});
    delegate.markShutdownComplete();
    EXPECT_EQ(delegate.requestTermination(), AppDelegate::Answer::terminateNow);
    QCoreApplication::processEvents();
    EXPECT_EQ(shutdowns, 0);
    EXPECT_EQ(terminations, 1);
}

}  // namespace

#include "AppDelegateTests.moc"
