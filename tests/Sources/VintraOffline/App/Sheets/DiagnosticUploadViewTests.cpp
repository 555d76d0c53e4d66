// ctest-label: ui diagnostics
// The diagnostics upload panel over a stand-in settings sheet, driven by the real service model against
// the stand-in web service with the encrypted log under a test key; and the real settings sheet opening it. VINTRA_SNAPSHOT_DIR, when set, receives
// grabs of its states for a look by eye.
#include "App/RootView.h"
#include "App/Settings/SettingsView.h"
#include "App/Sheets/DiagnosticUploadView.h"
#include "App/Sheets/SheetPresenter.h"
#include "Model/AppModel.h"
#include "Services/DiagnosticLog.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"

#include <sys/stat.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "../ShellTestSupport.h"
#include "../../Model/CommerceModelHarness.h"
#include "../../Model/FakePlatformServices.h"
#include "../../Model/ModelFakes.h"
#include "commerce/DiagnosticTestKey.h"
#include "commerce/FakeDiagnosticUpload.h"
#include "ViewKit/SymbolLabel.h"

namespace {

const std::string uploadPath = "/statistic/uploadAppLog";

void keep(QWidget* widget, const QString& name) {
    const QString directory = qEnvironmentVariable("VINTRA_SNAPSHOT_DIR");
    if (!directory.isEmpty()) widget->grab().save(QDir(directory).filePath(name + QStringLiteral(".png")));
}

// Widgets need the application before the harness makes its own.
struct Application {
    Application() { ensureApplication(); }
};

struct PanelTest : ::testing::Test {
    Application application;
    CommerceModelHarness h;
    std::unique_ptr<QDialog> settings;  // stands in for the settings sheet
    QPointer<QDialog> sheet;

    ~PanelTest() override {
        settings.reset();
        if (h.model) h.shutDown();
    }

    // `olderFiles` earlier log files of one record each, so an upload has that many parts more.
    CommerceModel& make(int olderFiles = 0) {
        const QString directory = h.data.filePath(QStringLiteral("Diagnostics"));
        QDir().mkpath(directory);
        ::chmod(QFile::encodeName(directory).constData(), 0700);
        const DiagnosticCipher cipher(DiagnosticTestKey::publicPem());
        for (int i = 0; i < olderFiles; ++i) {
            const QString path = QDir(directory).filePath(DiagnosticLog::filename(1000 * (i + 1)));
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(cipher.encrypt("record " + QByteArray::number(i), "app"));
            file.close();
            ::chmod(QFile::encodeName(path).constData(), 0600);
            QFile touched(path);
            EXPECT_TRUE(touched.open(QIODevice::ReadWrite));
            touched.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60 * (i + 1)), QFileDevice::FileModificationTime);
        }
        CommerceModel& model = h.make({.diagnosticsKey = DiagnosticTestKey::publicPem()});
        settings = std::make_unique<QDialog>();
        settings->setObjectName(QStringLiteral("settings-sheet"));
        settings->show();
        sheet = DiagnosticUploadView::factory()(&model, settings.get());
        sheet->setWindowModality(Qt::WindowModal);
        sheet->open();
        EXPECT_TRUE(spinUntil([&] { return panel() && panel()->isVisible(); }));
        return model;
    }

    CommerceModel& model() { return *h.model; }
    DiagnosticUploadView* panel() const { return qobject_cast<DiagnosticUploadView*>(sheet.data()); }
    template <typename T>
    T* part(const char* name) const {
        return panel()->findChild<T*>(QString::fromLatin1(name));
    }
    bool shown(const char* name) const {
        QWidget* widget = part<QWidget>(name);
        return widget && widget->isVisible();
    }
    QString text(const char* name) const { return part<QLabel>(name)->text(); }
    // Which of the account section's forms is shown.
    std::string section() const {
        std::string shownParts;
        for (const char* name : {"diagnostics-sign-in", "diagnostics-receipt", "diagnostics-progress", "diagnostics-upload"})
            if (shown(name)) shownParts += std::string(shownParts.empty() ? "" : "+") + name;
        return shownParts;
    }
    void settle() { QCoreApplication::processEvents(); }
};

}  // namespace

TEST_F(PanelTest, TheAccountSectionFollowsTheModel) {
    make(2);
    EXPECT_EQ(section(), "diagnostics-sign-in");
    keep(panel(), QStringLiteral("diagnostics-signed-out"));
    EXPECT_TRUE(shown("diagnostics-footnote"));
    EXPECT_FALSE(shown("diagnostics-error"));
    EXPECT_EQ(panel()->width(), DiagnosticUploadView::kWidth);
    EXPECT_EQ(panel()->findChild<SymbolLabel*>(QStringLiteral("diagnostics-title"))->symbol(), QStringLiteral("stethoscope"));

    h.signIn();
    settle();
    EXPECT_EQ(section(), "diagnostics-upload");
    auto* button = part<QPushButton>("diagnostics-upload");
    EXPECT_EQ(button->text(), keyText("ui.d7451fd2a08f806a"));
    EXPECT_TRUE(button->isEnabled());

    // Another operation of the model: busy before any progress, a bar of one step and its own line.
    h.installer->holdNext();
    model().prepareModels();
    ASSERT_TRUE(spinUntil([&] { return h.installer->holding(); }));
    EXPECT_EQ(section(), "diagnostics-progress+diagnostics-upload");
    EXPECT_EQ(part<QProgressBar>("diagnostics-progress")->maximum(), 1);
    EXPECT_EQ(part<QProgressBar>("diagnostics-progress")->value(), 0);
    EXPECT_EQ(text("diagnostics-progress-line"), keyText("ui.a0729e90244811e7"));
    EXPECT_EQ(button->text(), keyText("ui.6148b38691e3018e"));
    EXPECT_FALSE(button->isEnabled());
    h.installer->release();
    ASSERT_TRUE(h.settled());

    // The upload of three parts, held at the second.
    h.server.hold(uploadPath, 2);
    button->click();
    ASSERT_TRUE(spinUntil([&] { return h.server.held(uploadPath) == 1 && model().uploadCompleted() == 1; }));
    EXPECT_EQ(text("diagnostics-progress-line"), L10n::t(QStringLiteral("ui.41c130abc8f149a9"), 1, 3));
    EXPECT_EQ(part<QProgressBar>("diagnostics-progress")->maximum(), 3);
    EXPECT_EQ(part<QProgressBar>("diagnostics-progress")->value(), 1);
    keep(panel(), QStringLiteral("diagnostics-uploading"));
    h.server.release(uploadPath);
    ASSERT_TRUE(h.settled());

    // The receipt replaces the progress and the button; the stand-in holds every part.
    ASSERT_TRUE(model().diagnosticReceipt());
    const DiagnosticReceipt receipt = *model().diagnosticReceipt();
    EXPECT_EQ(section(), "diagnostics-receipt");
    keep(panel(), QStringLiteral("diagnostics-receipt"));
    EXPECT_EQ(text("diagnostics-upload-id"), receipt.uploadID);
    EXPECT_EQ(text("diagnostics-summary"),
              L10n::t(QStringLiteral("ui.828fc3f905e92a94"), 3,
                      L10n::locale().formattedDataSize(receipt.bytes, 2, QLocale::DataSizeSIFormat)));
    EXPECT_FALSE(shown("diagnostics-error"));
    const auto requests = h.server.requests(uploadPath);
    ASSERT_EQ(requests.size(), 3u);
    for (const RecordedRequest& request : requests) EXPECT_TRUE(parseUploadForm(request));

    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    part<QPushButton>("diagnostics-copy")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), receipt.uploadID);

    // Signing out drops the receipt: the sign-in hint again.
    model().logout();
    ASSERT_TRUE(h.settled());
    EXPECT_EQ(section(), "diagnostics-sign-in");
}

TEST_F(PanelTest, WhileBusyItCannotBeClosedAndAfterwardsItCan) {
    make();
    h.signIn();
    h.installer->holdNext();
    model().prepareModels();
    ASSERT_TRUE(spinUntil([&] { return h.installer->holding(); }));
    settle();
    auto* close = part<QPushButton>("diagnostics-close");
    EXPECT_FALSE(close->isEnabled());
    QTest::keyClick(panel(), Qt::Key_Escape);
    panel()->close();
    settle();
    EXPECT_TRUE(panel()->isVisible());

    h.installer->release();
    ASSERT_TRUE(h.settled());
    EXPECT_TRUE(close->isEnabled());
    QTest::keyClick(panel(), Qt::Key_Escape);
    EXPECT_FALSE(panel()->isVisible());
    panel()->open();
    ASSERT_TRUE(spinUntil([&] { return panel()->isVisible(); }));
    close->click();
    EXPECT_FALSE(panel()->isVisible());
}

// The settings sheet's diagnostics button opens this panel as the sheet attached to it; closing the panel
// clears the model's flag and leaves the settings sheet.
TEST(DiagnosticsFromSettings, TheSettingsSheetOpensThePanelOverItself) {
    ensureApplication();
    CommerceModelHarness service;
    ModelHarness harness;
    AppModelEnvironment environment = harness.environment();
    CommerceModel* commerce = nullptr;
    environment.makeCommerce = [&](const QString& directory, bool) -> std::unique_ptr<CommercePort> {
        CommerceModelOptions options;
        options.diagnosticsKey = DiagnosticTestKey::publicPem();
        auto owned = service.makeIn(directory, options);
        commerce = owned.get();
        return owned;
    };
    harness.model = std::make_unique<AppModel>(std::move(environment));
    RootView view(harness.model.get(), nullptr);
    view.resize(1300, 860);
    view.show();
    view.sheets()->setPlatformServices(std::make_shared<FakePlatformServices>());
    harness.model->setSettingsTab(2);
    harness.model->setShowSettings(true);
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<SettingsView*>(view.sheets()->openSheet()) != nullptr; }));
    auto* settings = qobject_cast<SettingsView*>(view.sheets()->openSheet());
    ASSERT_TRUE(commerce);
    settings->findChild<QPushButton*>(QStringLiteral("about.diagnostics"))->click();
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<DiagnosticUploadView*>(view.sheets()->topmost()) != nullptr; }));
    auto* panel = qobject_cast<DiagnosticUploadView*>(view.sheets()->topmost());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(SheetPresenter::attachedSheet(settings), panel);
    EXPECT_TRUE(panel->findChild<QWidget*>(QStringLiteral("diagnostics-sign-in"))->isVisible());
    QTest::keyClick(panel, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return view.sheets()->topmost() == settings; }));
    EXPECT_FALSE(commerce->showDiagnostics());
    EXPECT_TRUE(harness.model->showSettings());
    finish(harness.model->shutdown());
}

TEST_F(PanelTest, AnErrorIsShownRedacted) {
    make();
    const QString raw = QStringLiteral("Upload stopped at /home/ada/.local/share/VintraOffline/x.bin with "
                                       "Bearer abcdefghijklmnop1234 for gemma-2b-it");
    model().presentAccountError(raw, AccountAlertScope::account);
    settle();
    ASSERT_TRUE(shown("diagnostics-error"));
    keep(panel(), QStringLiteral("diagnostics-error"));
    const QString line = text("diagnostics-error");
    EXPECT_EQ(line, L10n::display(ModelDisplayPrivacy::userFacing(raw)));
    for (const char* secret : {"/home/ada", "abcdefghijklmnop1234", "gemma"})
        EXPECT_FALSE(line.contains(QString::fromLatin1(secret))) << secret;
    EXPECT_TRUE(line.startsWith(QStringLiteral("Upload stopped at")));
}

TEST_F(PanelTest, UnderArabicItLaysOutRightToLeft) {
    make();
    InterfaceLocalization::shared().select(InterfaceLanguage::arabic, {});
    settle();
    EXPECT_EQ(panel()->layoutDirection(), Qt::RightToLeft);
    // The close button leads the header on the left, the title on the right.
    EXPECT_LT(part<QPushButton>("diagnostics-close")->x(), part<SymbolLabel>("diagnostics-title")->x());
    keep(panel(), QStringLiteral("diagnostics-arabic"));
    EXPECT_GT(distinctColours(panel()->grab().toImage()), 4);
    InterfaceLocalization::shared().select(InterfaceLanguage::english, {});
}
