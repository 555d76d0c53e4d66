// ctest-label: ui
// The settings sheet on real widgets over the real application model (offscreen, a temporary data
// directory, a hand-driven clock): tab selection, the lock rule, the language card, Done, the demo and
// the automatic-update switch; the engine tab's cards, buttons, pickers and path rows; the audio tab's
// sliders, readouts, data folder and privacy buttons; the update panel's states.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include "App/RootView.h"
#include "App/Settings/AudioSettingsView.h"
#include "App/Settings/EngineSettingsView.h"
#include "App/Settings/SettingsPathRow.h"
#include "App/Settings/SettingsView.h"
#include "App/Settings/UpdateSettingsView.h"
#include "App/Sheets/SheetPresenter.h"
#include "Model/AppModel.h"
#include "Model/CommerceModel.h"
#include "ViewKit/InterfaceLanguageEnvironment.h"
#include "ViewKit/StatusPill.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/L10n.h"

#include "../../Model/FakePlatformServices.h"
#include "../../Model/ModelFakes.h"
#include "../RootViewTestSupport.h"
#include "../ShellTestSupport.h"

namespace {

QString text(const char* key) {
    return L10n::t(QString::fromLatin1(key));
}

struct Sheet : RootViewFixture {
    std::shared_ptr<FakePlatformServices> platform = std::make_shared<FakePlatformServices>();

    Sheet() {
        Library library;
        library.lectures.push_back(lectureNamed(QStringLiteral("Week 1")));
        library.selectedID = library.lectures.front().id;
        showWith(library);
        view->sheets()->setPlatformServices(platform);
    }
    SettingsView* open(int tab = 0) {
        model->setSettingsTab(tab);
        model->setShowSettings(true);
        settle();
        return sheet();
    }
    SettingsView* sheet() const { return qobject_cast<SettingsView*>(view->sheets()->openSheet()); }
    template <typename T>
    T* find(const char* name) const {
        return sheet() ? sheet()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    void edit(const std::function<void(Preferences&)>& change) {
        Preferences preferences = model->preferences();
        change(preferences);
        model->setPreferences(preferences);
        settle();
    }
    QByteArray preferencesFile() const {
        QFile file(harness.file(QStringLiteral("preferences.json")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Widgets of hidden cards count as not shown.
    static bool shown(const QWidget* widget) { return widget && widget->isVisibleTo(widget->window()); }
};

// --- the sheet ------------------------------------------------------------------------------------------

TEST(SettingsSheet, OpensOnTheModelsTabFollowsItWhileOpenAndNeverWritesItBack) {
    Sheet s;
    SettingsView* sheet = s.open(2);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->objectName(), QStringLiteral("settings-sheet"));
    EXPECT_EQ(sheet->property("initialTab").toInt(), 2);
    EXPECT_EQ(sheet->size(), QSize(660, 660));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(Sheet::shown(sheet->updateSettings()));
    EXPECT_FALSE(Sheet::shown(sheet->engineSettings()));

    s.model->setSettingsTab(1);
    Sheet::settle();
    EXPECT_EQ(sheet->tab(), 1);
    EXPECT_TRUE(Sheet::shown(sheet->audioSettings()));

    // Choosing a segment changes only the sheet's own tab.
    QTabBar* bar = sheet->tabBar();
    ASSERT_EQ(bar->count(), 3);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    Sheet::settle();
    EXPECT_EQ(sheet->tab(), 0);
    EXPECT_TRUE(Sheet::shown(sheet->engineSettings()));
    EXPECT_EQ(s.model->settingsTab(), 1);

    // Any other index shows the updates-and-about tab.
    s.model->setSettingsTab(7);
    Sheet::settle();
    EXPECT_EQ(sheet->tab(), 7);
    EXPECT_TRUE(Sheet::shown(sheet->updateSettings()));
    EXPECT_TRUE(Sheet::shown(s.find<QWidget>("settings.aboutCard")));
}

TEST(SettingsSheet, ArabicListsTheSegmentsUpdatesFirstFromTheLeft) {
    Sheet s;
    s.model->setInterfaceLanguage(InterfaceLanguage::arabic);
    Sheet::settle();
    SettingsView* sheet = s.open(0);
    ASSERT_NE(sheet, nullptr);
    QTabBar* bar = sheet->tabBar();
    EXPECT_EQ(bar->layoutDirection(), Qt::LeftToRight);
    ASSERT_EQ(bar->count(), 3);
    EXPECT_EQ(bar->tabData(0).toInt(), 2);
    EXPECT_EQ(bar->tabData(2).toInt(), 0);
    EXPECT_LT(bar->tabRect(0).x(), bar->tabRect(2).x()) << "the updates segment is leftmost";
    EXPECT_EQ(bar->tabText(0), text("ui.52d25a9e30ba94f1"));
    // The selected index and its content do not change with the order.
    EXPECT_EQ(bar->tabData(bar->currentIndex()).toInt(), 0);
    EXPECT_TRUE(Sheet::shown(sheet->engineSettings()));
    s.model->setInterfaceLanguage(InterfaceLanguage::english);
}

TEST(SettingsSheet, TheSegmentsShowTheirTitlesWithTheirAmpersandsAndNoShortcutMark) {
    Sheet s;
    s.model->setInterfaceLanguage(InterfaceLanguage::english);
    SettingsView* sheet = s.open(0);
    ASSERT_NE(sheet, nullptr);
    QTabBar* bar = sheet->tabBar();
    ASSERT_EQ(bar->count(), 3);
    EXPECT_TRUE(text("ui.44651ba6a442af1b").contains(u'&')) << "the case needs a title with an ampersand";
    const QStringList keys{"ui.ad6f5827ffd49a3d", "ui.44651ba6a442af1b", "ui.52d25a9e30ba94f1"};
    for (int position = 0; position < bar->count(); ++position) {
        const QString title = L10n::t(keys.at(bar->tabData(position).toInt()));
        EXPECT_EQ(bar->tabText(position), QString(title).replace(u'&', QStringLiteral("&&")))
            << "a doubled ampersand is shown as one, a single one would mark a shortcut";
    }
}

// The title row keeps the mark apart from the title in either direction, and the rule under the segments
// is the theme's light line, not the style's black frame.
TEST(SettingsSheet, TheMarkStandsApartFromTheTitleAboveALightRule) {
    Sheet s;
    for (InterfaceLanguage language : {InterfaceLanguage::english, InterfaceLanguage::arabic}) {
        s.model->setInterfaceLanguage(language);
        s.view->setLayoutDirection(InterfaceLanguageEnvironment::direction(language));
        SettingsView* sheet = s.open(0);
        ASSERT_NE(sheet, nullptr);
        const auto* brand = s.find<QWidget>("settings.brand");
        ASSERT_NE(brand, nullptr);
        const QLabel* title = nullptr;
        for (const QLabel* label : sheet->findChildren<QLabel*>()) {
            if (label->property("textKey").toString() == QStringLiteral("ui.d3587d891a84ce75")) title = label;
        }
        ASSERT_NE(title, nullptr);
        const QRect mark = brand->geometry();
        const QRect words = title->geometry();
        const int gap = words.left() > mark.left() ? words.left() - mark.right() - 1 : mark.left() - words.right() - 1;
        EXPECT_GE(gap, 8) << int(language);
        const auto* divider = s.find<QWidget>("settings.divider");
        ASSERT_NE(divider, nullptr);
        EXPECT_EQ(divider->height(), 1);
        EXPECT_EQ(divider->palette().color(QPalette::Window), Theme::line());
        s.model->setShowSettings(false);
        Sheet::settle();
    }
    s.model->setInterfaceLanguage(InterfaceLanguage::english);
    s.view->setLayoutDirection(Qt::LeftToRight);
}

TEST(SettingsSheet, LockedByEachCauseAloneAndByNone) {
    Sheet s;
    SettingsView* sheet = s.open(1);
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->locked());
    const std::vector<std::pair<const char*, std::function<void(bool)>>> causes = {
        {"listening", [&](bool on) { s.model->setListening(on); }},
        {"starting", [&](bool on) { s.model->setStarting(on); }},
        {"stopping", [&](bool on) { s.model->setStopping(on); }},
        {"connecting", [&](bool on) { s.model->setConnecting(on); }},
        {"importing", [&](bool on) { s.model->setImporting(on); }},
        {"pending", [&](bool on) {
             s.model->updateSelected([on](Lecture& lecture) {
                 lecture.records.clear();
                 if (on) lecture.records.push_back(recordWith(QStringLiteral("…"), Transcript::State::pending));
             });
         }},
    };
    for (const auto& [name, set] : causes) {
        set(true);
        Sheet::settle();
        EXPECT_TRUE(sheet->locked()) << name;
        EXPECT_FALSE(s.find<QWidget>("audio.retainAudio")->isEnabled()) << name;
        EXPECT_TRUE(s.find<QWidget>("audio.openDataDirectory")->isEnabled()) << name;
        set(false);
        Sheet::settle();
        EXPECT_FALSE(sheet->locked()) << name;
        EXPECT_TRUE(s.find<QWidget>("audio.retainAudio")->isEnabled()) << name;
    }
}

TEST(SettingsSheet, TheLanguageCardListsEveryLanguageAndAChoiceIsSavedAtOnce) {
    Sheet s;
    s.open(0);
    auto* language = s.find<QComboBox>("settings.interface-language");
    ASSERT_NE(language, nullptr);
    ASSERT_EQ(language->count(), 13);
    EXPECT_EQ(language->currentIndex(), 0) << "no stored language shows the system choice";
    for (int i = 0; i < language->count(); ++i)
        EXPECT_EQ(language->itemText(i), interfaceLanguageNativeName(allInterfaceLanguages().at(i)));
    const int german = int(allInterfaceLanguages().indexOf(InterfaceLanguage::german));
    language->setCurrentIndex(german);
    emit language->activated(german);
    Sheet::settle();
    EXPECT_EQ(s.model->preferences().interfaceLanguage, InterfaceLanguage::german);
    EXPECT_TRUE(s.preferencesFile().contains("\"de\"")) << s.preferencesFile().toStdString();
    // The system choice is stored as such (on the sheet built again in German).
    language = s.find<QComboBox>("settings.interface-language");
    ASSERT_NE(language, nullptr);
    EXPECT_EQ(language->currentIndex(), german);
    language->setCurrentIndex(0);
    emit language->activated(0);
    Sheet::settle();
    EXPECT_EQ(s.model->preferences().interfaceLanguage, InterfaceLanguage::system);
    EXPECT_TRUE(s.preferencesFile().contains("\"system\""));
}

TEST(SettingsSheet, AChosenLanguageShowsTheOpenSheetInItOnTheSameTab) {
    Sheet s;
    s.model->setInterfaceLanguage(InterfaceLanguage::english);
    SettingsView* before = s.open(0);
    ASSERT_NE(before, nullptr);
    emit s.find<QTabBar>("settings.tabs")->tabBarClicked(1);  // the audio tab, chosen in the sheet
    ASSERT_EQ(before->tab(), 1);
    QPointer<SettingsView> old = before;
    auto* language = s.find<QComboBox>("settings.interface-language");
    const int french = int(allInterfaceLanguages().indexOf(InterfaceLanguage::french));
    language->setCurrentIndex(french);
    emit language->activated(french);
    Sheet::settle();

    SettingsView* after = s.sheet();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after, old.data()) << "the open sheet stays, with what it showed";
    EXPECT_TRUE(s.model->showSettings());
    EXPECT_EQ(SheetPresenter::attachedSheet(s.view->window()), after);
    EXPECT_EQ(after->tab(), 1);
    EXPECT_TRUE(Sheet::shown(after->audioSettings()));
    QStringList texts;
    for (const QLabel* label : after->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(L10n::t(QStringLiteral("ui.d3587d891a84ce75")))) << "the title in French";
    EXPECT_NE(L10n::t(QStringLiteral("ui.d3587d891a84ce75")), QStringLiteral("Settings"));
    QStringList tabs;
    for (int i = 0; i < after->tabBar()->count(); ++i) tabs << after->tabBar()->tabText(i);
    EXPECT_TRUE(tabs.contains(text("ui.44651ba6a442af1b"))) << tabs.join(u',').toStdString();
    s.model->setInterfaceLanguage(InterfaceLanguage::english);
}

TEST(SettingsSheet, DoneSavesAndClosesAlsoWhileLocked) {
    Sheet s;
    s.open(1);
    s.find<QCheckBox>("audio.retainAudio")->click();
    EXPECT_FALSE(s.model->preferences().retainAudio);
    s.model->setListening(true);
    Sheet::settle();
    s.find<QPushButton>("settings.done")->click();
    EXPECT_FALSE(s.model->showSettings());
    Sheet::settle();
    EXPECT_EQ(s.sheet(), nullptr);
    EXPECT_TRUE(s.preferencesFile().contains("\"retainAudio\":false") ||
                s.preferencesFile().contains("\"retainAudio\": false"))
        << s.preferencesFile().toStdString();
    s.model->setListening(false);
}

TEST(SettingsSheet, TheDemoWaitsForCaptureAndOtherwiseAddsTheDemoAndCloses) {
    Sheet s;
    s.open(2);
    auto* demo = s.find<QPushButton>("about.demo");
    ASSERT_NE(demo, nullptr);
    s.model->setListening(true);
    Sheet::settle();
    EXPECT_FALSE(demo->isEnabled());
    s.model->setListening(false);
    s.model->setStarting(true);
    Sheet::settle();
    EXPECT_FALSE(demo->isEnabled());
    s.model->setStarting(false);
    Sheet::settle();
    ASSERT_TRUE(demo->isEnabled());
    const size_t before = s.model->library().lectures.size();
    demo->click();
    EXPECT_EQ(s.model->library().lectures.size(), before + 1);
    EXPECT_FALSE(s.model->showSettings());
}

TEST(SettingsSheet, TheAutomaticSwitchIsSavedAtOnceAndTheVersionIsTheBuilds) {
    Sheet s;
    s.open(2);
    auto* automatic = s.find<QCheckBox>("updates.automatic");
    ASSERT_NE(automatic, nullptr);
    EXPECT_TRUE(automatic->isChecked());
    automatic->click();
    Sheet::settle();
    EXPECT_FALSE(s.model->preferences().automaticUpdateChecks);
    EXPECT_TRUE(s.preferencesFile().contains("\"automaticUpdateChecks\":false") ||
                s.preferencesFile().contains("\"automaticUpdateChecks\": false"))
        << s.preferencesFile().toStdString();
    EXPECT_EQ(s.find<QLabel>("about.version")->text(), L10n::t(QStringLiteral("ui.ce0744e60649afa6"), QStringLiteral("0.6.3")));
}

TEST(SettingsSheet, TheDiagnosticsButtonOpensTheUploadPanelAsTheAttachedSheet) {
    ensureApplication();
    ModelHarness harness;
    AppModelEnvironment environment = harness.environment();
    CommerceModel* commerce = nullptr;
    environment.makeCommerce = [&commerce](const QString& directory, bool) -> std::unique_ptr<CommercePort> {
        CommerceModelSeams seams;
        seams.configuration = []() -> ServiceConfiguration { throw CommerceError::invalidConfiguration(); };
        auto owned = std::make_unique<CommerceModel>(directory, false, [] { return quint64(1) << 35; }, seams);
        commerce = owned.get();
        return owned;
    };
    harness.model = std::make_unique<AppModel>(std::move(environment));
    RootView view(harness.model.get(), nullptr);
    view.resize(1300, 860);
    view.show();
    QPointer<QDialog> made;
    view.sheets()->setPlatformServices(std::make_shared<FakePlatformServices>());
    view.sheets()->setDiagnosticsPanelFactory([&made](CommerceModel*, QWidget* parent) {
        auto* panel = new QDialog(parent);
        panel->setObjectName(QStringLiteral("diagnostics-panel"));
        made = panel;
        return panel;
    });
    harness.model->setSettingsTab(2);
    harness.model->setShowSettings(true);
    Sheet::settle();
    auto* sheet = qobject_cast<SettingsView*>(view.sheets()->openSheet());
    ASSERT_TRUE(sheet && commerce);
    sheet->findChild<QPushButton*>(QStringLiteral("about.diagnostics"))->click();
    Sheet::settle();
    EXPECT_TRUE(commerce->showDiagnostics());
    ASSERT_FALSE(made.isNull());
    EXPECT_TRUE(made->isVisible());
    EXPECT_EQ(SheetPresenter::attachedSheet(sheet), made.data());
    EXPECT_EQ(view.sheets()->topmost(), made.data());
    // Closing the panel clears the flag; the settings sheet stays.
    made->reject();
    Sheet::settle();
    EXPECT_FALSE(commerce->showDiagnostics());
    EXPECT_TRUE(made.isNull() || !made->isVisible());
    EXPECT_EQ(view.sheets()->topmost(), sheet);
    EXPECT_TRUE(harness.model->showSettings());
}

// --- the engine tab -------------------------------------------------------------------------------------

TEST(EngineSettings, CardsAndRowsFollowTheInstalledModelsAndRealtimeSwitches) {
    Sheet s;
    SettingsView* sheet = s.open(0);
    ASSERT_NE(sheet, nullptr);
    for (bool licensed : {true, false}) {
        for (bool realtime : {true, false}) {
            s.edit([&](Preferences& p) {
                p.useLicensedModels = licensed;
                p.realtimeEnabled = realtime;
            });
            EXPECT_EQ(Sheet::shown(s.find<QWidget>("engine.manualCard")), !licensed) << licensed << realtime;
            EXPECT_EQ(Sheet::shown(s.find<QWidget>("engine.path.realtimeModelPath")), !licensed && realtime)
                << licensed << realtime;
            EXPECT_TRUE(Sheet::shown(s.find<QWidget>("engine.realtimeCard")));
            EXPECT_TRUE(Sheet::shown(s.find<QWidget>("engine.resumeConnection")));
        }
    }
    // Clicking the toggle writes the preference.
    s.find<QCheckBox>("engine.useLicensedModels")->click();
    EXPECT_TRUE(s.model->preferences().useLicensedModels);
}

TEST(EngineSettings, TheStopButtonsLabelAndTheStartButtonFollowTheEngine) {
    Sheet s;
    s.open(0);
    s.edit([](Preferences& p) { p.useLicensedModels = false; });
    auto* stop = s.find<QPushButton>("engine.stop");
    auto* start = s.find<QPushButton>("engine.start");
    ASSERT_TRUE(stop && start);
    EXPECT_FALSE(Sheet::shown(stop));
    EXPECT_TRUE(start->isEnabled());

    s.model->setConnecting(true);
    Sheet::settle();
    EXPECT_TRUE(Sheet::shown(stop));
    EXPECT_EQ(stop->text(), text("ui.3687f953cfe85fb8"));
    EXPECT_TRUE(Sheet::shown(s.find<QWidget>("engine.connecting")));
    EXPECT_FALSE(start->isEnabled()) << "locked while connecting";
    s.model->setConnecting(false);

    s.harness.backend->running = true;
    s.sheet()->engineSettings()->sync();
    EXPECT_EQ(stop->text(), text("ui.2369652f192ee442"));
    EXPECT_FALSE(start->isEnabled()) << "the application's own engine runs";
    s.harness.backend->running = false;

    s.model->setEngineReady(true);
    Sheet::settle();
    EXPECT_EQ(stop->text(), text("ui.a33f3804768e68ee"));
    EXPECT_FALSE(s.find<QWidget>("engine.manualCard")->isEnabled());
    EXPECT_FALSE(s.find<QWidget>("engine.useLicensedModels")->isEnabled());
    EXPECT_TRUE(s.find<QWidget>("engine.account")->isEnabled());
    EXPECT_EQ(s.find<StatusPill>("engine.pill")->text(), text("ui.5be0323e8adcaeae"));
    EXPECT_TRUE(stop->isEnabled());
    s.model->setListening(true);
    Sheet::settle();
    EXPECT_FALSE(stop->isEnabled());
    s.model->setListening(false);
    Sheet::settle();
    stop->click();
    Sheet::settle();
    EXPECT_FALSE(s.model->engineReady());
}

TEST(EngineSettings, AnUnknownEngineStaysUntilAnEntryIsChosen) {
    Sheet s;
    s.edit([](Preferences& p) {
        p.useLicensedModels = false;
        p.engine = QStringLiteral("whisper-x");
        p.acceleration = QStringLiteral("npu");
    });
    s.open(0);
    auto* engine = s.find<QComboBox>("engine.engine");
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->currentIndex(), -1);
    s.find<QCheckBox>("engine.realtimeEnabled")->click();
    EXPECT_EQ(s.model->preferences().engine, QStringLiteral("whisper-x"));
    EXPECT_EQ(s.model->preferences().acceleration, QStringLiteral("npu"));
    engine->setCurrentIndex(2);
    emit engine->activated(2);
    EXPECT_EQ(s.model->preferences().engine, QStringLiteral("litert"));
    EXPECT_EQ(s.model->preferences().acceleration, QStringLiteral("npu"));
}

TEST(EngineSettings, EachPathRowBrowsesWhatItsEngineTakesAndWritesOnlyOnConfirm) {
    Sheet s;
    s.edit([](Preferences& p) {
        p.useLicensedModels = false;
        p.realtimeEnabled = true;
        p.partialTranslationModelPath = QStringLiteral("/kept");
    });
    SettingsView* sheet = s.open(0);
    ASSERT_NE(sheet, nullptr);
    QTemporaryDir place;
    const QString folder = place.filePath(QStringLiteral("model"));
    QDir().mkpath(folder);
    const QString file = place.filePath(QStringLiteral("phrases.bin"));
    QFile(file).open(QIODevice::WriteOnly);
    struct Case {
        const char* field;
        SettingsPathRow::Choice choice;
    };
    const Case cases[] = {
        {"pythonPath", SettingsPathRow::Choice::files},
        {"modelPath", SettingsPathRow::Choice::filesOrFolders},
        {"companionModelPath", SettingsPathRow::Choice::filesOrFolders},
        {"partialTranslationModelPath", SettingsPathRow::Choice::filesOrFolders},
        {"speechExecutable", SettingsPathRow::Choice::files},
        {"realtimeModelPath", SettingsPathRow::Choice::filesOrFolders},
    };
    for (const Case& c : cases) {
        SettingsPathRow* row = sheet->engineSettings()->pathRow(QString::fromLatin1(c.field));
        ASSERT_NE(row, nullptr) << c.field;
        EXPECT_EQ(row->choice(), c.choice) << c.field;
        row->browseButton()->click();
        QFileDialog* dialog = row->findChild<QFileDialog*>();
        ASSERT_NE(dialog, nullptr) << c.field;
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile) << c.field;
        dialog->close();
        Sheet::settle();
    }
    // The realtime row takes a folder, the partial-translation row a file; cancel keeps the value.
    SettingsPathRow* realtime = sheet->engineSettings()->pathRow(QStringLiteral("realtimeModelPath"));
    realtime->browseButton()->click();
    QFileDialog* dialog = realtime->dialog();
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(place.path());
    dialog->selectFile(folder);
    QMetaObject::invokeMethod(dialog, "accept");
    Sheet::settle();
    EXPECT_EQ(s.model->preferences().realtimeModelPath, folder);

    SettingsPathRow* partial = sheet->engineSettings()->pathRow(QStringLiteral("partialTranslationModelPath"));
    partial->browseButton()->click();
    partial->dialog()->reject();
    Sheet::settle();
    EXPECT_EQ(s.model->preferences().partialTranslationModelPath, QStringLiteral("/kept"));
    partial->browseButton()->click();
    partial->dialog()->setDirectory(place.path());
    partial->dialog()->selectFile(file);
    QMetaObject::invokeMethod(partial->dialog(), "accept");
    Sheet::settle();
    EXPECT_EQ(s.model->preferences().partialTranslationModelPath, file);

    // Typing writes at once, untrimmed.
    QLineEdit* python = sheet->engineSettings()->pathRow(QStringLiteral("pythonPath"))->field();
    python->selectAll();
    QTest::keyClicks(python, QStringLiteral(" /usr/bin/python3"));
    EXPECT_EQ(s.model->preferences().pythonPath, QStringLiteral(" /usr/bin/python3"));
}

TEST(EngineSettings, TheAccountButtonClosesTheSheetAndOpensTheAccountWindowLater) {
    Sheet s;
    s.model->setAccountTab(2);
    s.open(0);
    s.find<QPushButton>("engine.account")->click();
    EXPECT_FALSE(s.model->showSettings());
    EXPECT_FALSE(s.model->showAccount());
    s.harness.clock->advance(0.29);
    EXPECT_FALSE(s.model->showAccount());
    s.harness.clock->advance(0.02);
    EXPECT_TRUE(s.model->showAccount());
    EXPECT_EQ(s.model->accountTab(), 0);
    s.model->setShowAccount(false);
}

// --- the audio tab --------------------------------------------------------------------------------------

TEST(AudioSettings, ReadoutsAndAStoredValueOutsideTheSliderKeptUntilMoved) {
    EXPECT_EQ(AudioSettingsView::thresholdReadout(0.008), QStringLiteral("0.008"));
    EXPECT_EQ(AudioSettingsView::thresholdReadout(0.002), QStringLiteral("0.002"));
    EXPECT_EQ(AudioSettingsView::thresholdReadout(0.04), QStringLiteral("0.040"));
    Sheet s;
    s.edit([](Preferences& p) { p.silenceThreshold = 5.0; });
    s.open(1);
    auto* slider = s.find<QSlider>("audio.silenceThreshold");
    auto* value = s.find<QLabel>("audio.silenceThresholdValue");
    ASSERT_TRUE(slider && value);
    EXPECT_EQ(value->text(), QStringLiteral("5.000"));
    EXPECT_EQ(s.model->preferences().silenceThreshold, 5.0);
    slider->triggerAction(QAbstractSlider::SliderToMinimum);
    Sheet::settle();
    EXPECT_DOUBLE_EQ(s.model->preferences().silenceThreshold, 0.002);
    EXPECT_EQ(value->text(), QStringLiteral("0.002"));
}

TEST(AudioSettings, EachFontStepSavesAWholeNumberAndResizesTheSubtitles) {
    Sheet s;
    s.open(1);
    auto* slider = s.find<QSlider>("audio.captionFontSize");
    auto* value = s.find<QLabel>("audio.captionFontSizeValue");
    ASSERT_TRUE(slider && value);
    EXPECT_EQ(value->text(), QStringLiteral("20"));
    const qint64 revision = s.model->captionAppearanceRevision();
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    Sheet::settle();
    EXPECT_EQ(s.model->preferences().captionFontSize, 21.0);
    EXPECT_EQ(value->text(), QStringLiteral("21"));
    EXPECT_GT(s.model->captionAppearanceRevision(), revision);
    EXPECT_TRUE(s.preferencesFile().contains("\"captionFontSize\":21") ||
                s.preferencesFile().contains("\"captionFontSize\": 21"))
        << s.preferencesFile().toStdString();
    s.edit([](Preferences& p) { p.captionFontSize = 1e300; });
    EXPECT_EQ(value->text(), QStringLiteral("72"));
}

TEST(AudioSettings, TheDataButtonMakesAMissingFolderAndThePrivacyButtonsAnswerTheDesktop) {
    Sheet s;
    QDir(s.model->dataDirectory()).removeRecursively();
    s.open(1);
    EXPECT_EQ(s.find<QLabel>("audio.dataDirectory")->text(), s.model->dataDirectory());
    s.find<QPushButton>("audio.openDataDirectory")->click();
    EXPECT_TRUE(QDir(s.model->dataDirectory()).exists());
    EXPECT_EQ(s.harness.openedDirectories, QStringList{s.model->dataDirectory()});

    auto* microphone = s.find<QPushButton>("audio.privacyMicrophone");
    auto* screen = s.find<QPushButton>("audio.privacyScreenCapture");
    ASSERT_TRUE(microphone && screen);
    EXPECT_TRUE(microphone->isEnabled());
    EXPECT_FALSE(screen->isEnabled());
    EXPECT_FALSE(microphone->toolTip().isEmpty());
    EXPECT_FALSE(screen->toolTip().isEmpty());
    microphone->click();
    EXPECT_EQ(s.platform->privacyRequests, QStringList{QStringLiteral("Privacy_Microphone")});
}

TEST(AudioSettings, WithoutASoundToolTheMicrophoneButtonIsDisabled) {
    Sheet s;
    s.platform->hasSoundSettings = false;
    s.open(1);
    EXPECT_FALSE(s.find<QPushButton>("audio.privacyMicrophone")->isEnabled());
}

// --- the update panel -----------------------------------------------------------------------------------

class ScriptedUpdates final : public UpdatesPort {
  public:
    UpdateDisplay display() const override { return shown; }
    bool busy() const override { return busyNow; }
    std::optional<QString> error() const override { return failure; }
    void setOnAttempted(std::function<void(Instant)>) override {}
    void checkIfDue(bool, std::optional<Instant>) override {}
    void check(bool quiet) override { checks.push_back(quiet); }
    void openDownload() override { ++downloads; }
    void installUIPreview() override {}
    QCoro::Task<> shutdown() override { co_return; }
    void set(UpdateDisplay display, bool busy = false, std::optional<QString> error = std::nullopt) {
        shown = std::move(display);
        busyNow = busy;
        failure = std::move(error);
        emit displayChanged();
        emit busyChanged();
        emit errorChanged();
    }
    UpdateDisplay shown{QStringLiteral("0.6.3")};
    bool busyNow = false;
    std::optional<QString> failure;
    std::vector<bool> checks;
    int downloads = 0;
};

TEST(UpdatePanel, TheHeadlineVersionLineAndDownloadFollowTheDisplay) {
    ensureApplication();
    ScriptedUpdates updates;
    UpdateSettingsView panel(&updates, true);
    auto* headline = panel.findChild<QLabel*>(QStringLiteral("updates.headline"));
    auto* version = panel.findChild<QLabel*>(QStringLiteral("updates.version"));
    auto* download = panel.findChild<QPushButton*>(QStringLiteral("updates.download"));
    auto* check = panel.findChild<QPushButton*>(QStringLiteral("updates.check"));
    auto* error = panel.findChild<QLabel*>(QStringLiteral("updates.error"));
    struct Case {
        UpdateDisplay::State state;
        bool canDownload;
        const char* key;
    };
    const Case cases[] = {
        {UpdateDisplay::State::unchecked, false, "ui.1b9e9d2bae459998"},
        {UpdateDisplay::State::notPublished, false, "ui.97d1f2b694face37"},
        {UpdateDisplay::State::available, true, "ui.ac217e4d1ca410f1"},
        {UpdateDisplay::State::available, false, "ui.ffb73dfed426a113"},
        {UpdateDisplay::State::upToDate, false, "ui.6e86570183c3cdd0"},
    };
    for (const Case& c : cases) {
        UpdateDisplay display(QStringLiteral("0.6.3"));
        display.state = c.state;
        display.canDownload = c.canDownload;
        if (c.state == UpdateDisplay::State::available || c.state == UpdateDisplay::State::upToDate)
            display.latestVersion = QStringLiteral("0.7.0");
        updates.set(display);
        EXPECT_EQ(headline->text(), L10n::t(QString::fromLatin1(c.key), QStringLiteral("0.6.3"))) << c.key;
        EXPECT_EQ(version->isVisibleTo(&panel), display.latestVersion.has_value()) << c.key;
        EXPECT_EQ(download->isVisibleTo(&panel), c.canDownload) << c.key;
    }
    EXPECT_EQ(version->text(), L10n::t(QStringLiteral("ui.f5b057fe33500032"), QStringLiteral("0.6.3"), QStringLiteral("0.7.0")));

    // Busy: the check button's busy label, both disabled.
    UpdateDisplay available(QStringLiteral("0.6.3"));
    available.state = UpdateDisplay::State::available;
    available.canDownload = true;
    updates.set(available, true);
    EXPECT_EQ(check->text(), text("ui.6b72c3d6855cb87d"));
    EXPECT_FALSE(check->isEnabled());
    EXPECT_FALSE(download->isEnabled());
    EXPECT_TRUE(panel.findChild<QWidget*>(QStringLiteral("updates.busy"))->isVisibleTo(&panel));

    // A failed check after an available release: no download, the error in orange.
    available.canDownload = false;
    updates.set(available, false, text("ui.12466ad737e16294"));
    EXPECT_EQ(headline->text(), text("ui.ffb73dfed426a113"));
    EXPECT_FALSE(download->isVisibleTo(&panel));
    EXPECT_TRUE(error->isVisibleTo(&panel));
    EXPECT_EQ(error->text(), text("ui.12466ad737e16294"));
    EXPECT_EQ(error->palette().color(QPalette::WindowText), QColor(255, 149, 0));
    check->click();
    EXPECT_EQ(updates.checks, std::vector<bool>{false});
}

TEST(UpdatePanel, ReleaseNotesAreShownWithoutAddressesOrPaths) {
    ensureApplication();
    ScriptedUpdates updates;
    UpdateDisplay display(QStringLiteral("0.6.3"));
    display.state = UpdateDisplay::State::available;
    display.latestVersion = QStringLiteral("0.7.0");
    display.releaseNotes = QStringLiteral("Faster captions. Details at https://example.com/notes and /home/ada/models/x.bin");
    updates.set(display);
    UpdateSettingsView panel(&updates, true);
    const QString notes = panel.findChild<QLabel*>(QStringLiteral("updates.notes"))->text();
    EXPECT_TRUE(notes.startsWith(QStringLiteral("Faster captions."))) << notes.toStdString();
    EXPECT_FALSE(notes.contains(QStringLiteral("example.com"))) << notes.toStdString();
    EXPECT_FALSE(notes.contains(QStringLiteral("/home/ada"))) << notes.toStdString();
}

}  // namespace
