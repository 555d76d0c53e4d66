#include "App/Shell/ApplicationShell.h"

#include "App/Shell/AppDelegate.h"
#include "App/Shell/DesktopNoteExport.h"
#include "App/MainWindow.h"
#include "App/Subtitles/SubtitlePanel.h"
#include "App/Shell/TerminationSignals.h"
#include "App/Shell/WindowRegistry.h"
#include "App/SmokeTest/UISmokeTest.h"
#include "Captions/LiveTranslationCoordinator.h"
#include "Capture/AudioCapture.h"
#include "Model/AppModel.h"
#include "Model/AppUpdateModel.h"
#include "Model/CommerceModel.h"
#include "App/Shell/EngineAdapters.h"
#include "Platform/LogindSleepObserver.h"
#include "Services/BackendProcess.h"
#include "Services/RealtimePreviewClient.h"
#include "Services/RealtimeSpeechProcess.h"
#include "Services/RuntimeLocator.h"
#include "Summaries/SummaryCoordinator.h"
#include "Platform/QtAudioPlayback.h"
#include "ViewKit/ViewResources.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDBusConnection>
#include <QEvent>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace {

// Tells a callback about locale changes of the system; dropping the token stops it.
class LocaleWatcher final : public QObject {
  public:
    explicit LocaleWatcher(std::function<void()> onChange) : onChange_(std::move(onChange)) {
        qApp->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp && event->type() == QEvent::LocaleChange) onChange_();
        return false;
    }

  private:
    std::function<void()> onChange_;
};

constexpr int kPresentationDelay = 200;  // milliseconds after launch

}  // namespace

ApplicationShell::ApplicationShell(const QStringList& arguments, QObject* parent)
    : QObject(parent),
      arguments_(arguments),
      noteExport_(std::make_shared<DesktopNoteExport>()),
      modelSlot_(std::make_shared<QPointer<AppModel>>()) {
    AppModelEnvironment environment;
    // One clock for the model and the live translation, so every wait runs on the same time line.
    environment.clock = makeSystemModelClock();
    environment.liveTranslation =
        std::make_unique<LiveTranslationCoordinator>(environment.clock, inferenceTranslationStreamers());
    auto summaries = std::make_unique<SummaryCoordinator>(environment.clock);
    summaryJobs_ = summaries.get();
    environment.summaryJobs = std::move(summaries);
    environment.places.temporaryDirectory = QDir::tempPath();
    environment.places.genericDataLocation =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Settled once here, so the engine objects and the model agree even on a fresh preview folder.
    const QString dataDirectory = settleDataDirectory(arguments, std::nullopt, environment.places).path;
    environment.arguments = arguments;
    if (!arguments.contains(QStringLiteral("--data-directory")))
        environment.arguments << QStringLiteral("--data-directory") << dataDirectory;
    const RuntimeLocator locator = RuntimeLocator::forApplication();
    backend_ = std::make_unique<BackendProcess>(locator, dataDirectory);
    speech_ = std::make_unique<RealtimeSpeechProcess>(locator, dataDirectory);
    environment.backend = std::make_unique<BackendProcessAdapter>(*backend_);
    environment.realtimeProcess = std::make_unique<RealtimeSpeechProcessAdapter>(*speech_);
    environment.realtimePreview = std::make_unique<RealtimePreviewClient>();
    environment.capture = std::make_unique<AudioCaptureAdapter>(std::make_unique<AudioCapture>());
    environment.makeCommerce = [this](const QString& directory, bool enabled) -> std::unique_ptr<CommercePort> {
        auto commerce = std::make_unique<CommerceModel>(directory, enabled);
        commerce_ = commerce.get();
        return commerce;
    };
    std::shared_ptr<ModelClock> clock = environment.clock;
    environment.makeUpdates = [clock](bool enabled) -> std::unique_ptr<UpdatesPort> {
        AppUpdateModelSeams seams;
        seams.clock = clock;
        return std::make_unique<AppUpdateModel>(enabled, std::move(seams));
    };
    sleep_ = std::make_unique<LogindSleepObserver>(QDBusConnection::systemBus());
    if (sleep_->available()) {
        LogindSleepObserver* sleep = sleep_.get();
        environment.observeSleep = [sleep](std::function<void()> onSleep) { return sleep->observe(std::move(onSleep)); };
        environment.holdCaptureActivity = [sleep] { return sleep->holdForCapture(); };
    }
    environment.chooseImportFile = [](std::function<void(const QString&)> chosen) {
        auto* dialog = new QFileDialog(QApplication::activeWindow(), QString(), QString(),
                                       QStringLiteral("Audio (*.wav *.mp3 *.m4a *.flac *.ogg);;All files (*)"));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                         [chosen](const QString& path) { chosen(path); });
        dialog->open();
    };
    environment.directoryOpener = [](const QString& directory) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(directory));
    };
    environment.systemSettingsOpener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    environment.observeLocaleChange = [](std::function<void()> onChange) -> ObserverToken {
        return std::make_shared<LocaleWatcher>(std::move(onChange));
    };
    environment.noteExport = noteExport_;
    environment.playbackFactory = &QtAudioPlayback::open;
    auto slot = modelSlot_;
    environment.subtitlePanelFactory =
        [slot](const SubtitlePanelPort::Spec& spec) -> std::unique_ptr<SubtitlePanelPort> {
        if (!*slot) return nullptr;
        auto panel = std::make_unique<SubtitlePanel>(*slot, spec);
        WindowRegistry::add(panel.get());
        return panel;
    };
    model_ = std::make_unique<AppModel>(std::move(environment));
    *modelSlot_ = model_.get();

    QPointer<AppModel> model = model_.get();
    delegate_ = new AppDelegate(AppDelegate::Actions{[model]() -> QCoro::Task<> {
                                                         if (model) co_await model->shutdown();
                                                     },
                                                     [] { QCoreApplication::quit(); }},
                                this);
    signals_ = new TerminationSignals(this);
    connect(signals_, &TerminationSignals::terminationRequested, this,
            [this] { delegate_->requestTermination(); });
}

ApplicationShell::~ApplicationShell() {
    // A walk still running must not reach the model after it is gone.
    smokeWalkStop_->cancel();
    // Windows go before the model they observe.
    delete window_;
}

void ApplicationShell::launch() {
    const QImage icon(viewResourcesDirectory() + QStringLiteral("/AppIcon.png"));
    if (!icon.isNull()) QApplication::setWindowIcon(QPixmap::fromImage(icon));
    presentMainWindow();
    QTimer::singleShot(kPresentationDelay, this, [this] {
        presentMainWindow();
        startSmokeWalk();
    });
}

void ApplicationShell::presentMainWindow() {
    if (!model_) return;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowTitle() == QStringLiteral("VintraOffline") && qobject_cast<MainWindow*>(widget)) {
            widget->show();
            widget->raise();
            widget->activateWindow();
            model_->restoreConnectionIfNeeded();
            return;
        }
    }
    QPointer<AppModel> model = model_.get();
    ShellHooks hooks;
    hooks.toggleCapture = [model] {
        if (model) model->toggleCapture();
    };
    hooks.generateSummary = [model] {
        if (model) model->generateSummary();
    };
    hooks.checkForUpdates = [model] {
        if (model && model->updates()) model->updates()->check(false);
    };
    QPointer<SummaryCoordinator> summaries = summaryJobs_;
    hooks.summaryQueued = [summaries](const QUuid& lectureID) { return summaries && summaries->isQueued(lectureID); };
    window_ = new MainWindow(model_.get(), delegate_, hooks, noteExport_.get(),
                             arguments_.contains(QStringLiteral("--ui-smoke-test")));
    WindowRegistry::add(window_);
    // The summary command is disabled while the selected lecture is queued: the menu follows the queue.
    if (summaryJobs_) connect(summaryJobs_, &SummaryCoordinator::orderChanged, window_, &MainWindow::refreshMenuState);
    window_->show();
    window_->raise();
    window_->activateWindow();
    model_->restoreConnectionIfNeeded();
    startSmokeWalk();
}

void ApplicationShell::startSmokeWalk() {
    UISmokeTestHost host;
    host.keepTask = [this](QCoro::Task<> task) { smokeWalk_.emplace(std::move(task)); };
    host.stop = smokeWalkStop_;
    host.windows = &WindowRegistry::windows;
    host.shutdownDone = [this] { delegate_->markShutdownComplete(); };
    UISmokeTest::run(model_.get(), arguments_, std::move(host));
}
