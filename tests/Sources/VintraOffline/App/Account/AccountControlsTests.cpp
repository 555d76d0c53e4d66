// ctest-label: ui
// The slide control and the password field of the account panels on real widgets.
#include "App/Account/PasswordVisibilityField.h"
#include "App/Account/ReleaseVerificationSlider.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <vector>

#include "../ShellTestSupport.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

using CompletionSlider = ReleaseVerificationSlider::CompletionSlider;

struct ApplicationFirst {
    ApplicationFirst() {
        ensureApplication();
        L10n::useCatalogueFolder(QStringLiteral(VINTRA_PROJECT_ROOT "/Resources/Localization"));
    }
};

// A shown slider of the sheet's size with its three actions recorded.
struct SliderProbe : ApplicationFirst {
    SliderProbe() {
        slider.resize(300, 24);
        slider.onEditingBegan = [this] { events.push_back("began"); };
        slider.onChange = [this](double value) { changes.push_back(value); };
        slider.onRelease = [this](double value) { releases.push_back(value); };
        slider.show();
        QApplication::processEvents();
    }
    CompletionSlider slider;
    std::vector<const char*> events;
    std::vector<double> changes;
    std::vector<double> releases;
};

TEST(SlideControl, ACentreClickBeginsJumpsToTheMiddleAndReleasesItOnce) {
    SliderProbe p;
    EXPECT_EQ(p.slider.objectName(), "account.captcha.slider");
    EXPECT_EQ(p.slider.minimum(), 0);
    EXPECT_EQ(p.slider.maximum(), 240);
    QTest::mouseClick(&p.slider, Qt::LeftButton, {}, QPoint(150, 12));
    EXPECT_EQ(p.events.size(), 1u);
    EXPECT_EQ(p.slider.value(), 120);
    ASSERT_FALSE(p.changes.empty());
    EXPECT_EQ(p.changes.back(), 120);
    EXPECT_EQ(p.releases, std::vector<double>{120});
}

TEST(SlideControl, DraggingPastEitherEndReportsTheEndAndReleasesOnlyAtTheEnd) {
    SliderProbe p;
    QTest::mousePress(&p.slider, Qt::LeftButton, {}, QPoint(150, 12));
    QTest::mouseMove(&p.slider, QPoint(-80, 12));
    EXPECT_EQ(p.slider.value(), 0);
    EXPECT_TRUE(p.releases.empty());
    QTest::mouseRelease(&p.slider, Qt::LeftButton, {}, QPoint(-80, 12));
    QTest::mousePress(&p.slider, Qt::LeftButton, {}, QPoint(20, 12));
    QTest::mouseMove(&p.slider, QPoint(420, 12));
    QTest::mouseRelease(&p.slider, Qt::LeftButton, {}, QPoint(420, 12));
    EXPECT_EQ(p.releases, (std::vector<double>{0, 240}));
    for (double value : p.changes) {
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 240);
    }
}

TEST(SlideControl, ADisabledSliderDropsPressesAndReturn) {
    SliderProbe p;
    p.slider.setEnabled(false);
    QTest::mouseClick(&p.slider, Qt::LeftButton, {}, QPoint(150, 12));
    QTest::keyClick(&p.slider, Qt::Key_Return);
    EXPECT_TRUE(p.events.empty());
    EXPECT_TRUE(p.releases.empty());
    EXPECT_EQ(p.slider.value(), 0);
}

TEST(SlideControl, KeysBeginArrowsMoveWithoutReleaseAndReturnReleasesTheRoundedPosition) {
    SliderProbe p;
    QTest::keyClick(&p.slider, Qt::Key_Right);
    EXPECT_EQ(p.events.size(), 1u);
    EXPECT_EQ(p.changes, std::vector<double>{1});
    EXPECT_TRUE(p.releases.empty());

    // Return on a slider nobody moved releases where it stands; keypad Enter as well.
    SliderProbe untouched;
    QTest::keyClick(&untouched.slider, Qt::Key_Return);
    EXPECT_EQ(untouched.releases, std::vector<double>{0});
    untouched.slider.setPosition(119.5);
    QTest::keyClick(&untouched.slider, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(untouched.releases, (std::vector<double>{0, 120}));
}

TEST(SlideControl, APositionSetFromCodeRunsNoAction) {
    SliderProbe p;
    p.slider.setPosition(200);
    p.slider.setPosition(-5);
    EXPECT_EQ(p.slider.value(), 0);
    p.slider.setPosition(37.4);
    EXPECT_EQ(p.slider.value(), 37);
    EXPECT_TRUE(p.events.empty());
    EXPECT_TRUE(p.changes.empty());
    EXPECT_TRUE(p.releases.empty());
    EXPECT_EQ(ReleaseVerificationSlider::rounded(119.5), 120);
    EXPECT_EQ(ReleaseVerificationSlider::rounded(0.4), 0);
    EXPECT_EQ(ReleaseVerificationSlider::rounded(-0.5), -1);
}

// A password field with a neighbour that can hold the focus.
struct FieldProbe : ApplicationFirst {
    FieldProbe() {
        field = new PasswordVisibilityField(QStringLiteral("ui.a621ab606db2a11f"), QStringLiteral("account.password"),
                                            false, &window);
        other = new QLineEdit(&window);
        other->move(0, 60);
        QObject::connect(field, &PasswordVisibilityField::edited, [this](const QString& text) { edits.push_back(text); });
        window.resize(320, 120);
        window.show();
        window.activateWindow();
        QApplication::processEvents();
    }
    QWidget window;
    PasswordVisibilityField* field;
    QLineEdit* other;
    std::vector<QString> edits;
};

TEST(PasswordField, PastedWhiteSpaceIsRemovedAndSpacesAloneLeaveNothing) {
    FieldProbe p;
    QLineEdit* entry = p.field->entry();
    EXPECT_EQ(entry->objectName(), "account.password");
    entry->setFocus();
    QApplication::clipboard()->setText(QStringLiteral("ab c\td\n"));
    entry->paste();
    EXPECT_EQ(entry->text(), "abcd");
    ASSERT_FALSE(p.edits.empty());
    EXPECT_EQ(p.edits.back(), "abcd");
    entry->clear();
    QTest::keyClicks(entry, QStringLiteral("   "));
    EXPECT_EQ(entry->text(), "");
    EXPECT_EQ(p.edits.back(), "");
    // No-break and ideographic spaces count as white space too.
    for (QChar c : QString::fromUtf16(u"x\u00a0y\u3000z"))
        QTest::sendKeyEvent(QTest::Click, entry, Qt::Key_unknown, QString(c), {});
    EXPECT_EQ(entry->text(), "xyz");
}

TEST(PasswordField, TheEyeKeepsOrGivesTheFocusAsTheTableSays) {
    struct Case {
        const char* name;
        bool focusedBefore;
        bool revealedBefore;
        bool focusedAfter;
    };
    const Case cases[] = {
        {"focused hidden", true, false, true},
        {"focused shown", true, true, true},
        {"unfocused hidden", false, false, true},
        {"unfocused shown", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldProbe p;
        p.field->setText(QStringLiteral("secret12"));
        if (c.revealedBefore) p.field->setRevealed(true);
        if (c.focusedBefore) {
            p.field->entry()->setFocus();
        } else {
            p.other->setFocus();
        }
        QApplication::processEvents();
        ASSERT_EQ(p.field->entry()->hasFocus(), c.focusedBefore);
        p.field->entry()->setCursorPosition(3);
        QTest::mouseClick(p.field->eye(), Qt::LeftButton);
        EXPECT_EQ(p.field->revealed(), !c.revealedBefore);
        EXPECT_EQ(p.field->entry()->echoMode(), c.revealedBefore ? QLineEdit::Password : QLineEdit::Normal);
        EXPECT_EQ(p.field->entry()->hasFocus(), c.focusedAfter);
        EXPECT_EQ(p.field->entry()->text(), "secret12");
        EXPECT_EQ(p.field->entry()->cursorPosition(), 3);
        EXPECT_TRUE(p.field->entry()->inputMethodHints().testFlag(Qt::ImhSensitiveData));
        EXPECT_TRUE(p.field->entry()->inputMethodHints().testFlag(Qt::ImhNoPredictiveText));
    }
}

TEST(PasswordField, TheEyeIsNamedByItsModeFollowedByTheTitleAndResetsToHidden) {
    FieldProbe p;
    QToolButton* eye = p.field->eye();
    EXPECT_EQ(eye->objectName(), "account.password.visibility");
    EXPECT_EQ(eye->focusPolicy(), Qt::NoFocus);
    const QString title = L10n::t(QStringLiteral("ui.a621ab606db2a11f"));
    EXPECT_EQ(eye->accessibleName(), L10n::t(QStringLiteral("ui.4e1449e7d5e50593")) + title);
    EXPECT_EQ(eye->property("symbol").toString(), "eye.slash");
    EXPECT_EQ(eye->property("helpKey").toString(), "ui.ffe21a671190323e");
    QTest::mouseClick(eye, Qt::LeftButton);
    EXPECT_EQ(eye->accessibleName(), L10n::t(QStringLiteral("ui.145219e726b87790")) + title);
    EXPECT_EQ(eye->property("symbol").toString(), "eye");
    EXPECT_EQ(eye->property("helpKey").toString(), "ui.dd1d07bd9ceb7f82");
    p.field->resetVisibility();
    EXPECT_FALSE(p.field->revealed());
    EXPECT_EQ(p.field->entry()->echoMode(), QLineEdit::Password);
}

}  // namespace
