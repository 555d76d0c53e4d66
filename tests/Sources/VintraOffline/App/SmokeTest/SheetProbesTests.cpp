// The walk's two probes on registered windows: the summary alert check on the sheet attached to the main
// window, and the captcha release on the real verification sheet over a disabled service model.
#include "App/Account/AccountVerificationSheet.h"
#include "App/SmokeTest/UISmokeTest.h"
#include "Model/AppModel.h"
#include "Model/CommerceModel.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include "../../Model/ModelFakes.h"
#include "SmokeWindowsSupport.h"

namespace {

const QString kTitle = QStringLiteral("Summary ready");

QString dismissText() {
    return L10n::t(QStringLiteral("ui.de32e20193ad1042"));
}

struct AlertProbe : ::testing::Test, TestWindows {
    QMainWindow* window = mainWindow();
    int clicks = 0;

    // A sheet holding a label, a field and buttons, counting the clicks of its buttons.
    QDialog* sheetWith(QWidget* host, const QString& label, const QString& field, const QStringList& buttons) {
        QDialog* dialog = sheet(host, {260, 160});
        dialog->layout()->addWidget(new QLabel(label, dialog));
        dialog->layout()->addWidget(new QLineEdit(field, dialog));
        for (const QString& text : buttons) {
            auto* button = new QPushButton(text, dialog);
            QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
            dialog->layout()->addWidget(button);
        }
        return dialog;
    }
};

TEST_F(AlertProbe, FalseWithoutClickingWhenTheTitleOrTheButtonIsMissing) {
    EXPECT_FALSE(UISmokeTest::verifyAndDismissSummaryAlert(kTitle)) << "no sheet";
    const struct {
        const char* label;
        QString text;
        QStringList buttons;
    } cases[] = {
        {"another title", "Summary failed", {dismissText()}},
        {"title in another case", "summary ready", {dismissText()}},
        {"no dismiss button", kTitle, {QStringLiteral("Cancel"), dismissText() + QStringLiteral("!")}},
    };
    for (const auto& c : cases) {
        QDialog* dialog = sheetWith(window, c.text, QString(), c.buttons);
        EXPECT_FALSE(UISmokeTest::verifyAndDismissSummaryAlert(kTitle)) << c.label;
        EXPECT_EQ(clicks, 0) << c.label;
        delete dialog;
    }
}

TEST_F(AlertProbe, TheTextsAreJoinedWithSpacesAndTheDismissButtonIsClicked) {
    sheetWith(window, QStringLiteral("Summary"), QStringLiteral("ready"),
              {QStringLiteral("Cancel"), dismissText()});
    EXPECT_TRUE(UISmokeTest::verifyAndDismissSummaryAlert(kTitle));
    EXPECT_EQ(clicks, 1) << "the dismiss button alone";
}

TEST_F(AlertProbe, TheAlertBoxIsGoneOnceTheCheckPasses) {
    auto* box = new QMessageBox(window);
    box->setText(kTitle);
    box->setInformativeText(QStringLiteral("Week 1"));
    box->addButton(dismissText(), QMessageBox::RejectRole);
    SheetPresenter::attach(window, box);
    box->open();
    settle();
    EXPECT_TRUE(UISmokeTest::verifyAndDismissSummaryAlert(kTitle + QStringLiteral(" Week 1")));
    EXPECT_FALSE(box->isVisible());
    EXPECT_FALSE(UISmokeTest::verifyAndDismissSummaryAlert(kTitle)) << "nothing attached is shown any more";
}

TEST_F(AlertProbe, WithTwoStackedSheetsOnlyTheLowerOneIsRead) {
    QDialog* lower = sheetWith(window, QStringLiteral("Lower"), QString(), {dismissText()});
    sheetWith(lower, kTitle, QString(), {dismissText()});
    EXPECT_FALSE(UISmokeTest::verifyAndDismissSummaryAlert(kTitle));
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(UISmokeTest::verifyAndDismissSummaryAlert(QStringLiteral("Lower")));
    EXPECT_EQ(clicks, 1);
}

// The real model with its real service model, disabled as in the preview modes, which answers any slide at
// once: the challenge goes and the message says verification is not available here.
struct CaptchaProbe : ::testing::Test, TestWindows {
    ModelHarness harness;
    AppModel* model = nullptr;
    CommerceModel* service = nullptr;
    QMainWindow* window = mainWindow();

    CaptchaProbe() {
        harness.disabledServiceModel = true;
        model = &harness.start({QStringLiteral("VintraOffline"), QStringLiteral("--ui-smoke-test")});
        service = harness.serviceModel;
    }
    // The verification sheet over the top sheet, showing the preview challenge.
    AccountVerificationSheet* verificationSheet(QWidget* host) {
        service->installVerificationUIPreview(AccountFormMode::register_, true);
        EXPECT_TRUE(service->slideChallenge().has_value());
        auto* dialog = new AccountVerificationSheet(service, AccountInput{QStringLiteral("new@example.org")},
                                                    *service->slideChallenge(), AccountPurpose::register_,
                                                    *harness.clock, host);
        SheetPresenter::attach(host, dialog);
        dialog->open();
        settle();
        return dialog;
    }
};

TEST_F(CaptchaProbe, FalseWithoutASliderInTheTopSheet) {
    ASSERT_NE(service, nullptr);
    EXPECT_FALSE(UISmokeTest::releaseCaptcha(model)) << "no sheet";
    AccountVerificationSheet* verification = verificationSheet(window);
    sheet(verification, {200, 100});  // on top of it: the slider is no longer in the top sheet
    EXPECT_FALSE(UISmokeTest::releaseCaptcha(model));
    EXPECT_TRUE(service->slideChallenge().has_value());
}

TEST_F(CaptchaProbe, FalseWhileTheChallengeRemains) {
    AccountVerificationSheet* verification = verificationSheet(window);
    verification->slider()->setEnabled(false);  // takes no gesture, so nothing is sent
    EXPECT_FALSE(UISmokeTest::releaseCaptcha(model));
    EXPECT_TRUE(service->slideChallenge().has_value());
}

TEST_F(CaptchaProbe, TrueAfterTheReleaseAtTheCentreIsAnswered) {
    QDialog* settings = sheet(window, {500, 400});
    AccountVerificationSheet* verification = verificationSheet(settings);
    EXPECT_TRUE(UISmokeTest::releaseCaptcha(model));
    EXPECT_FALSE(service->slideChallenge().has_value());
    ASSERT_TRUE(service->message().has_value());
    EXPECT_EQ(*service->message(), L10n::t(QStringLiteral("ui.d9e171b231b4cf8b")));
    EXPECT_NEAR(verification->offset(), ReleaseVerificationSlider::maximum / 2, 1) << "released at the centre";
    EXPECT_FALSE(UISmokeTest::releaseCaptcha(nullptr));
}

}  // namespace
