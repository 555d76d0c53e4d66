// ctest-label: ui
// The verification sheet over the real service model: the puzzle's geometry by pixels, a new challenge,
// pictures that do not decode, the busy state, refresh, and the left-to-right slider under Arabic.
#include "App/Account/AccountVerificationSheet.h"
#include "App/Account/SlidePuzzleView.h"
#include "ViewKit/InterfaceLanguageEnvironment.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "AccountTestSupport.h"

namespace {

struct SheetFixture : AccountFixture {
    // Opens a challenge (scripted pictures when given) and a sheet showing it.
    bool open() {
        if (!openChallenge()) return false;
        sheet = std::make_unique<AccountVerificationSheet>(model, newcomer, *model->slideChallenge(),
                                                           AccountPurpose::register_, clock);
        sheet->show();
        settle();
        return true;
    }
    std::unique_ptr<AccountVerificationSheet> sheet;
};

TEST(VerificationSheet, ThePuzzleShowsTheBackground300WideAndThePieceAtItsOffset) {
    SheetFixture s;
    scriptChallenge(s.harness.server, {320, 160}, Qt::blue, {64, 64}, Qt::red, 34);
    ASSERT_TRUE(s.open());
    EXPECT_EQ(s.sheet->width(), 360);
    SlidePuzzleView* puzzle = s.sheet->puzzle();
    ASSERT_NE(puzzle, nullptr);
    EXPECT_EQ(puzzle->size(), QSize(300, 150));
    // A press at the slider's centre moves the piece to 120 (nothing is sent before the release).
    QTest::mousePress(s.sheet->slider(), Qt::LeftButton, {}, QPoint(150, 12));
    EXPECT_EQ(s.sheet->offset(), 120);
    EXPECT_EQ(puzzle->pieceRect(), QRect(120, 34, 60, 60));
    const QImage grab = puzzle->grab().toImage();
    ASSERT_EQ(grab.size(), QSize(300, 150));
    EXPECT_EQ(QColor(grab.pixel(150, 64)), QColor(Qt::red));
    EXPECT_EQ(QColor(grab.pixel(121, 35)), QColor(Qt::red));
    EXPECT_EQ(QColor(grab.pixel(178, 92)), QColor(Qt::red));
    EXPECT_EQ(QColor(grab.pixel(118, 64)), QColor(Qt::blue));
    EXPECT_EQ(QColor(grab.pixel(182, 64)), QColor(Qt::blue));
    EXPECT_EQ(QColor(grab.pixel(150, 96)), QColor(Qt::blue));
    EXPECT_EQ(QColor(grab.pixel(299, 149)), QColor(Qt::blue));
    EXPECT_EQ(s.harness.server.calls(kCodePath), 0);
    QTest::mouseRelease(s.sheet->slider(), Qt::LeftButton, {}, QPoint(150, 12));
    s.settled();
    ASSERT_EQ(s.harness.server.calls(kCodePath), 1);
    EXPECT_EQ(s.harness.server.requests(kCodePath)[0].json["code"], 120);
}

TEST(VerificationSheet, ATallPictureIsCappedAtAThousandPoints) {
    SheetFixture s;
    scriptChallenge(s.harness.server, {1, 2000}, Qt::blue, {1, 2000}, Qt::red, 10);
    ASSERT_TRUE(s.open());
    ASSERT_NE(s.sheet->puzzle(), nullptr);
    EXPECT_EQ(s.sheet->puzzle()->height(), 1000);
    EXPECT_EQ(s.sheet->puzzle()->pieceRect().height(), 1000);
    // Pictures of ordinary shape keep it.
    EXPECT_EQ(SlidePuzzleView::shownHeight({320, 160}, 300), 150);
    EXPECT_EQ(SlidePuzzleView::shownHeight({0, 50}, 60), 1000);
    EXPECT_EQ(SlidePuzzleView::shownHeight({64, 64}, 60), 60);
}

TEST(VerificationSheet, ARefusedAnswerBringsANewPictureAndTheSliderBackToZeroWithoutSending) {
    SheetFixture s;
    ASSERT_TRUE(s.open());
    const QUuid first = s.model->slideChallenge()->id;
    s.sheet->slider()->setFocus();
    for (int i = 0; i < 5; ++i) QTest::keyClick(s.sheet->slider(), Qt::Key_Right);
    EXPECT_EQ(s.sheet->offset(), 5);
    s.refuseAnswer();
    ASSERT_TRUE(s.model->slideChallenge());
    EXPECT_NE(s.model->slideChallenge()->id, first);
    EXPECT_EQ(s.sheet->offset(), 0);
    ASSERT_NE(s.sheet->slider(), nullptr);
    EXPECT_EQ(s.sheet->slider()->value(), 0);
    EXPECT_EQ(s.sheet->puzzle()->pieceRect().x(), 0);
    EXPECT_EQ(s.sheet->feedback()->text(), keyText("captcha.failed"));
    EXPECT_EQ(s.harness.server.calls(kCodePath), 1);
    // Working the slider clears the verdict at once.
    QTest::keyClick(s.sheet->slider(), Qt::Key_Right);
    AccountFixture::settle();
    EXPECT_FALSE(s.model->verificationError());
    EXPECT_TRUE(s.sheet->feedback()->isHidden());
}

TEST(VerificationSheet, PicturesThatDoNotDecodeLeaveTheInstructionAlone) {
    SheetFixture s;
    ASSERT_TRUE(s.openChallenge());
    SlideChallenge broken = *s.model->slideChallenge();
    broken.piece = QByteArray("not a picture");
    AccountVerificationSheet sheet(s.model, s.newcomer, broken, AccountPurpose::register_, s.clock);
    sheet.show();
    AccountFixture::settle();
    EXPECT_EQ(sheet.puzzle(), nullptr);
    EXPECT_EQ(sheet.slider(), nullptr);
    const auto labels = sheet.puzzleBlock()->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(keyOf(labels[0]), "ui.eca41413befa6994");
    EXPECT_TRUE(sheet.refreshButton()->isEnabled());
}

TEST(VerificationSheet, WhileBusyThePuzzleAndRefreshAreOffAndCloseStillCloses) {
    SheetFixture s;
    ASSERT_TRUE(s.open());
    s.harness.server.hold(kCodePath, 1);
    QTest::mouseClick(s.sheet->slider(), Qt::LeftButton, {}, QPoint(150, 12));
    ASSERT_TRUE(spinUntil([&] { return s.harness.server.held(kCodePath) == 1; }));
    AccountFixture::settle();
    EXPECT_TRUE(s.model->busy());
    EXPECT_FALSE(s.sheet->puzzleBlock()->isEnabled());
    EXPECT_FALSE(s.sheet->slider()->isEnabled());
    EXPECT_FALSE(s.sheet->refreshButton()->isEnabled());
    EXPECT_EQ(s.sheet->findChild<QLabel*>(QStringLiteral("account.captcha.operation"))->text(),
              keyText("ui.6c6594023f605351"));
    // A press on the disabled slider sends nothing more.
    QTest::mouseClick(s.sheet->slider(), Qt::LeftButton, {}, QPoint(20, 12));
    EXPECT_TRUE(s.sheet->closeButton()->isEnabled());
    s.sheet->closeButton()->click();
    EXPECT_FALSE(s.model->slideChallenge());
    s.harness.server.release(kCodePath);
    s.settled();
    EXPECT_EQ(s.harness.server.calls(kCodePath), 1);
    EXPECT_FALSE(s.model->slideChallenge());
}

TEST(VerificationSheet, RefreshPutsTheSliderAtZeroBeforeTheNewChallengeArrives) {
    SheetFixture s;
    ASSERT_TRUE(s.open());
    const QUuid first = s.model->slideChallenge()->id;
    QTest::mousePress(s.sheet->slider(), Qt::LeftButton, {}, QPoint(200, 12));
    ASSERT_GT(s.sheet->offset(), 0);
    s.harness.server.hold(kChallengePath, 1);
    s.sheet->refreshButton()->click();
    EXPECT_EQ(s.sheet->offset(), 0);
    EXPECT_EQ(s.sheet->slider()->value(), 0);
    ASSERT_TRUE(spinUntil([&] { return s.harness.server.held(kChallengePath) == 1; }));
    s.harness.server.release(kChallengePath);
    s.settled();
    EXPECT_NE(s.model->slideChallenge()->id, first);
    EXPECT_EQ(s.harness.server.calls(kCodePath), 0);
}

TEST(VerificationSheet, UnderArabicZeroStaysAtTheLeft) {
    SheetFixture s;
    InterfaceLocalization::shared().select(InterfaceLanguage::arabic, {QStringLiteral("ar")});
    ASSERT_TRUE(s.open());
    InterfaceLanguageEnvironment::attach(s.sheet.get());
    AccountFixture::settle();
    EXPECT_EQ(s.sheet->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(s.sheet->slider()->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(s.sheet->puzzle()->layoutDirection(), Qt::LeftToRight);
    QTest::mousePress(s.sheet->slider(), Qt::LeftButton, {}, QPoint(2, 12));
    EXPECT_EQ(s.sheet->offset(), 0);
    QTest::mouseMove(s.sheet->slider(), QPoint(298, 12));
    EXPECT_EQ(s.sheet->offset(), 240);
    EXPECT_EQ(s.sheet->puzzle()->pieceRect().x(), 240);
}

}  // namespace
