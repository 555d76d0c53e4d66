// ctest-label: captions ui
// The caption appearance popover and its colour well on real widgets (offscreen): rings, labels, sliders,
// segments, closing, and the shared colour dialog's dismissal rules.
#include "App/Subtitles/CaptionAppearancePopover.h"
#include "App/Subtitles/CaptionColourSwatch.h"
#include "App/Subtitles/CaptionSegmentButton.h"
#include "App/Subtitles/DismissibleCaptionColorWell.h"
#include "App/Subtitles/SubtitleHeaderButton.h"

#include <QColorDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>

#include <gtest/gtest.h>

#include "SubtitleWindowTestSupport.h"

namespace {

std::vector<int> ringed(CaptionAppearancePopover& popover) {
    std::vector<int> which;
    for (int i = 0; i < 5; ++i) {
        if (popover.swatch(i)->ringed()) which.push_back(i);
    }
    return which;
}

QByteArray editedPreferences(const std::function<void(nlohmann::json&)>& edit) {
    nlohmann::json json = Preferences().toJson();
    edit(json);
    return QByteArray::fromStdString(json.dump(2));
}

struct PopoverHarness : SubtitleWindowHarness {
    explicit PopoverHarness(const QByteArray& preferences = {}) : SubtitleWindowHarness({}, preferences) {
        open();
        view()->setShowSettings(true);
    }
    CaptionAppearancePopover& popover() { return *view()->popover(); }
    QByteArray file() const { return h.read(QStringLiteral("preferences.json")); }
};

TEST(CaptionAppearancePopover, NoRingWithoutAStoredColourEvenOnWhite) {
    PopoverHarness harness;
    ASSERT_FALSE(harness.model->preferences().captionTextColor.has_value());
    EXPECT_TRUE(ringed(harness.popover()).empty());
    EXPECT_EQ(harness.popover().colourWell()->color(), QColor(Qt::white));
    harness.popover().swatch(0)->click();
    ASSERT_TRUE(harness.model->preferences().captionTextColor.has_value());
    EXPECT_EQ(*harness.model->preferences().captionTextColor, (CaptionTextColor{1, 1, 1}));
    EXPECT_EQ(ringed(harness.popover()), std::vector<int>{0});
}

TEST(CaptionAppearancePopover, RingsWithinTheToleranceAndNeverTwo) {
    struct Case {
        CaptionTextColor stored;
        std::vector<int> ringed;
    };
    const Case cases[] = {
        {{1.0, 0.85, 0.25}, {1}},
        {{1.0, 0.8599, 0.2401}, {1}},
        {{1.0, 0.8601, 0.25}, {}},
        {{0.9899, 0.85, 0.25}, {}},
        {{0.25, 0.82, 0.9401}, {2}},
        {{0.5, 0.5, 0.5}, {}},
    };
    for (const Case& c : cases) {
        std::vector<int> got;
        for (int i = 0; i < 5; ++i) {
            const auto& preset = CaptionAppearancePopover::presets()[size_t(i)];
            if (CaptionAppearancePopover::selectedColor(c.stored, preset.red, preset.green, preset.blue))
                got.push_back(i);
        }
        EXPECT_EQ(got, c.ringed) << c.stored.red << ' ' << c.stored.green << ' ' << c.stored.blue;
    }
    EXPECT_FALSE(CaptionAppearancePopover::selectedColor(std::nullopt, 1, 1, 1));
}

TEST(CaptionAppearancePopover, Labels) {
    EXPECT_EQ(CaptionAppearancePopover::fontSizeLabel(20), QStringLiteral("20pt"));
    EXPECT_EQ(CaptionAppearancePopover::fontSizeLabel(12.5), QStringLiteral("12pt")) << "as stored, fraction dropped";
    EXPECT_EQ(CaptionAppearancePopover::fontSizeLabel(1e9), QStringLiteral("1000000000pt"));
    EXPECT_EQ(CaptionAppearancePopover::fontSizeLabel(1e300), QStringLiteral("72pt"));
    EXPECT_EQ(CaptionAppearancePopover::fontSizeLabel(-1e300), QStringLiteral("12pt"));
    EXPECT_EQ(CaptionAppearancePopover::opacityLabel(std::nullopt), QStringLiteral("95%"));
    EXPECT_EQ(CaptionAppearancePopover::opacityLabel(0.05), QStringLiteral("10%"));
    EXPECT_EQ(CaptionAppearancePopover::opacityLabel(1.7), QStringLiteral("100%"));
    EXPECT_EQ(CaptionAppearancePopover::opacityLabel(0.555), QStringLiteral("56%"));

    // Through the setter, 12.5 is stored as 13 and shown so.
    PopoverHarness harness;
    harness.model->setCaptionFontSize(12.5);
    EXPECT_EQ(harness.popover().fontSizeValue()->text(), QStringLiteral("13pt"));
    EXPECT_EQ(harness.popover().fontSizeSlider()->value(), 13);
    EXPECT_EQ(harness.popover().opacityValue()->text(), QStringLiteral("95%"));
    EXPECT_EQ(harness.popover().opacitySlider()->value(), 95);
}

TEST(CaptionAppearancePopover, EditedValuesShowClampedAndTheFileStaysUntilASliderMoves) {
    PopoverHarness harness(editedPreferences([](nlohmann::json& json) {
        json["captionFontSize"] = 1e9;
        json["captionBackgroundOpacity"] = 0.05;
    }));
    const QByteArray stored = harness.file();
    CaptionAppearancePopover& popover = harness.popover();
    EXPECT_EQ(popover.fontSizeValue()->text(), QStringLiteral("1000000000pt"));
    EXPECT_EQ(popover.fontSizeSlider()->value(), 72);
    EXPECT_EQ(popover.opacityValue()->text(), QStringLiteral("10%"));
    EXPECT_EQ(popover.opacitySlider()->value(), 10);
    harness.model->refreshCaptionAppearance();
    EXPECT_EQ(harness.file(), stored);
    EXPECT_EQ(harness.model->preferences().captionFontSize, 1e9);

    popover.fontSizeSlider()->setValue(40);  // as a drag would
    EXPECT_EQ(harness.model->preferences().captionFontSize, 40);
    EXPECT_NE(harness.file(), stored);
    popover.opacitySlider()->setValue(42);
    EXPECT_DOUBLE_EQ(*harness.model->preferences().captionBackgroundOpacity, 0.42);
}

TEST(CaptionAppearancePopover, PressingTheChosenSegmentWritesOnceAndBumpsTheRevisionOnce) {
    PopoverHarness harness;
    CaptionSegmentButton* bilingual = harness.popover().segment(CaptionDisplayContent::bilingual);
    ASSERT_TRUE(bilingual->chosen()) << "none stored counts as bilingual";
    ASSERT_FALSE(harness.model->preferences().captionDisplayContent.has_value());
    ASSERT_EQ(harness.file().indexOf("captionDisplayContent"), -1);
    QSignalSpy writes(harness.model, &AppModel::preferencesChanged);
    const qint64 revision = harness.model->captionAppearanceRevision();
    QTest::mouseClick(bilingual, Qt::LeftButton);
    EXPECT_EQ(harness.model->captionAppearanceRevision(), revision + 1);
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(harness.model->preferences().captionDisplayContent, CaptionDisplayContent::bilingual);
    EXPECT_EQ(Preferences::decode(harness.file()).captionDisplayContent, CaptionDisplayContent::bilingual);
    // Pressing it again still writes (and bumps) once more.
    QTest::mouseClick(bilingual, Qt::LeftButton);
    EXPECT_EQ(harness.model->captionAppearanceRevision(), revision + 2);
    QTest::mouseClick(harness.popover().segment(CaptionDisplayContent::source), Qt::LeftButton);
    EXPECT_TRUE(harness.popover().segment(CaptionDisplayContent::source)->chosen());
    EXPECT_FALSE(bilingual->chosen());
}

TEST(CaptionAppearancePopover, ClosesOnEscapeAndOnAPressOutsideButNotInsideOrOnTheGear) {
    PopoverHarness harness;
    SubtitleView& view = *harness.view();
    QTest::mouseClick(harness.popover().fontSizeValue(), Qt::LeftButton);
    EXPECT_TRUE(view.showSettings());
    // The gear toggles: a press on it is not "outside", and its click closes.
    QTest::mouseClick(view.settingsButton(), Qt::LeftButton);
    EXPECT_FALSE(view.showSettings());
    QTest::mouseClick(view.settingsButton(), Qt::LeftButton);
    ASSERT_TRUE(view.showSettings());

    QWidget elsewhere;
    elsewhere.resize(100, 100);
    elsewhere.show();
    QTest::mouseClick(&elsewhere, Qt::LeftButton);
    EXPECT_FALSE(view.showSettings());

    view.setShowSettings(true);
    QTest::keyClick(view.popover(), Qt::Key_Escape);
    EXPECT_FALSE(view.showSettings());
}

TEST(DismissibleCaptionColorWell, ColoursFlowBackWhileItOwnsTheDialog) {
    PopoverHarness harness;
    DismissibleCaptionColorWell* well = harness.popover().colourWell();
    QTest::mouseClick(well, Qt::LeftButton);
    QColorDialog* dialog = DismissibleCaptionColorWell::sharedDialog();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    EXPECT_TRUE(dialog->testOption(QColorDialog::NoButtons));
    dialog->setCurrentColor(QColor(51, 102, 153));
    ASSERT_TRUE(harness.model->preferences().captionTextColor.has_value());
    EXPECT_NEAR(harness.model->preferences().captionTextColor->green, 0.4, 1e-6);
    EXPECT_EQ(well->color(), QColor(51, 102, 153));
    // A press inside the dialog keeps it; the press on a swatch closes it and still picks the preset.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(dialog->isVisible());
    QTest::mouseClick(harness.popover().swatch(3), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(*harness.model->preferences().captionTextColor, (CaptionTextColor{1.0, 0.45, 0.8}));
    EXPECT_EQ(DismissibleCaptionColorWell::installedWatchers(), 0);
}

TEST(DismissibleCaptionColorWell, ActivatingTwiceWatchesOnceAndAClickOutsideStillArrives) {
    ensureApplication();
    QWidget window;
    auto* well = new DismissibleCaptionColorWell(&window);
    auto* other = new QPushButton(QStringLiteral("other"), &window);
    other->move(60, 0);
    window.resize(200, 60);
    window.show();
    well->activate();
    well->activate();
    EXPECT_EQ(DismissibleCaptionColorWell::installedWatchers(), 1);
    QSignalSpy clicked(other, &QPushButton::clicked);
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_FALSE(DismissibleCaptionColorWell::sharedDialog()->isVisible());
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(DismissibleCaptionColorWell::installedWatchers(), 0);
    // A right press closes it too.
    well->activate();
    QTest::mouseClick(other, Qt::RightButton);
    EXPECT_FALSE(DismissibleCaptionColorWell::sharedDialog()->isVisible());
    // Turning inactive stands in for a click in another application; the dialog closes on the next turn.
    well->activate();
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(DismissibleCaptionColorWell::sharedDialog()->isVisible());
    QCoreApplication::processEvents();
    EXPECT_FALSE(DismissibleCaptionColorWell::sharedDialog()->isVisible());
    EXPECT_EQ(DismissibleCaptionColorWell::installedWatchers(), 0);
}

TEST(DismissibleCaptionColorWell, DestroyingTheActiveWellClosesTheDialogButAForeignDialogStays) {
    ensureApplication();
    QColorDialog* dialog = DismissibleCaptionColorWell::sharedDialog();
    {
        DismissibleCaptionColorWell active;
        active.activate();
        ASSERT_TRUE(dialog->isVisible());
    }
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(DismissibleCaptionColorWell::installedWatchers(), 0);

    DismissibleCaptionColorWell owner;
    owner.activate();
    {
        DismissibleCaptionColorWell bystander;
    }
    EXPECT_TRUE(dialog->isVisible()) << "only the well that opened it hides it";
    owner.activate();
    dialog->hide();

    // Opened by something else entirely: a well going away leaves it.
    dialog->show();
    {
        DismissibleCaptionColorWell unrelated;
    }
    EXPECT_TRUE(dialog->isVisible());
    dialog->hide();
}

}  // namespace
