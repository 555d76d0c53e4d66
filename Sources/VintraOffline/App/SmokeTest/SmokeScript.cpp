#include "App/SmokeTest/SmokeScript.h"

#include "App/SmokeTest/SmokeCaptionLook.h"
#include "App/SmokeTest/SmokeCompactWindow.h"
#include "App/SmokeTest/SmokeLocaleNames.h"
#include "App/SmokeTest/SmokeLongLecture.h"
#include "App/SmokeTest/SmokePlaybackPreview.h"
#include "App/SmokeTest/SmokeSnapshots.h"
#include "App/SmokeTest/SmokeSummaryAlerts.h"
#include "App/SmokeTest/UISmokeTest.h"
#include "Model/AppModel.h"
#include "Model/CommerceModel.h"
#include "ZuvuruvUdar/L10n.h"

namespace SmokeScript {

namespace {

// The settings sheet's tabs and the account window's, by position.
constexpr int updatesTab = 2;
constexpr int accountTab = 0;
constexpr int modelsTab = 1;

// One step: its snapshot of what the steps before prepared, then its actions. It answers how long to wait
// before the next step, or nothing when it was left out (and so has no wait either).
using Step = std::function<std::optional<double>()>;

class Walk {
  public:
    Walk(SmokeWalkContext& context, Host host) : context_(context), host_(std::move(host)) {}

    QCoro::Task<bool> run() {
        const std::vector<Step> all = steps();
        for (const Step& step : all) {
            const std::optional<double> seconds = step();
            if (!seconds) continue;
            // Awaited as a named task: the compiler mishandles a task awaited as a temporary.
            QCoro::Task<bool> paused = host_.wait(*seconds);
            if (!co_await paused) co_return false;
        }
        shot(QStringLiteral("compact"));
        QCoro::Task<> shutdown = model().shutdown();
        co_await shutdown;
        co_return true;
    }

  private:
    AppModel& model() { return *context_.model; }
    // The service model's previews need the concrete model; without it they are left out and the walk goes on.
    CommerceModel* commerce() { return qobject_cast<CommerceModel*>(model().commerce()); }

    void shot(const QString& name) { SmokeSnapshots::take(context_, name); }
    void localeShot(const QString& name) {
        shot(name);
        context_.localeSnapshots << name;
    }
    void previewVerification(AccountFormMode mode, bool captcha) {
        if (CommerceModel* service = commerce()) service->installVerificationUIPreview(mode, captcha);
    }
    // A step that takes `name` (when given), acts, and waits `seconds`.
    Step plain(const QString& name, double seconds, std::function<void()> act) {
        return [this, name, seconds, act = std::move(act)]() -> std::optional<double> {
            if (!name.isEmpty()) shot(name);
            act();
            return seconds;
        };
    }

    std::vector<Step> steps() {
        std::vector<Step> all;
        languageSweep(all);
        arabicAndEnglish(all);
        liveAndSubtitles(all);
        libraryPages(all);
        summaryAndAlerts(all);
        settingsAndAccount(all);
        lectures(all);
        return all;
    }

    // The settings sheet in every interface language (each snapshot after its language's wait), then
    // Arabic for the right-to-left screens.
    void languageSweep(std::vector<Step>& all) {
        const QList<InterfaceLanguage>& languages = L10n::supportedLanguages();
        for (qsizetype index = 0; index <= languages.size(); ++index) {
            all.push_back([this, languages, index]() -> std::optional<double> {
                if (index == 0) model().setShowSettings(true);
                if (index > 0) localeShot(SmokeLocaleNames::settings(languages.at(index - 1)));
                if (index < languages.size()) {
                    model().setInterfaceLanguage(languages.at(index));
                    return 0.45;
                }
                model().setShowSettings(false);
                model().setInterfaceLanguage(InterfaceLanguage::arabic);
                return 0.5;
            });
        }
    }

    // The live page, the sign-in form and its slide challenge in Arabic; the live page in English.
    void arabicAndEnglish(std::vector<Step>& all) {
        const QStringList& names = SmokeLocaleNames::afterSweep();
        all.push_back([this, name = names.at(0)]() -> std::optional<double> {
            localeShot(name);
            model().setShowAccount(true);
            return 0.5;
        });
        all.push_back([this, name = names.at(1)]() -> std::optional<double> {
            localeShot(name);
            previewVerification(AccountFormMode::register_, true);
            return 0.5;
        });
        all.push_back([this, name = names.at(2)]() -> std::optional<double> {
            localeShot(name);
            if (CommerceModel* service = commerce()) service->clearVerification();
            model().setShowAccount(false);
            model().setInterfaceLanguage(InterfaceLanguage::english);
            return 0.5;
        });
        all.push_back([this, name = names.at(3)]() -> std::optional<double> {
            localeShot(name);
            model().setInterfaceLanguage(InterfaceLanguage::simplifiedChinese);
            return 0.3;
        });
    }

    // The live page with demo captions, and the subtitle window in several looks.
    void liveAndSubtitles(std::vector<Step>& all) {
        all.push_back(plain(QStringLiteral("live"), 2.0, [this] { model().toggleDemoCaptions(); }));
        all.push_back(plain(QStringLiteral("live-draft"), 1.0, [this] { model().toggleSubtitles(); }));
        all.push_back(plain(QStringLiteral("subtitles"), 0.35, [this] {
            rememberedLook_ = SmokeCaptionLook::of(model().preferences());
            model().setCaptionTextColor(1.0, 0.85, 0.25);
            model().setCaptionBackgroundOpacity(0.65);
        }));
        all.push_back(plain(QStringLiteral("subtitles-color-yellow"), 0.35, [this] {
            model().setCaptionTextColor(0.25, 0.82, 0.95);
            model().setCaptionBackgroundOpacity(0.95);
        }));
        all.push_back(plain(QStringLiteral("subtitles-color-custom"), 0.4, [this] {
            model().setCaptionFontSize(48);
            model().setCaptionBackgroundOpacity(0.2);
        }));
        all.push_back(plain(QStringLiteral("subtitles-large-transparent"), 0.4, [this] {
            model().setCaptionFontSize(14);
            model().setCaptionBackgroundOpacity(0.8);
        }));
        all.push_back(plain(QStringLiteral("subtitles-small-restored"), 1.0, [this] {
            rememberedLook_.restore(model());
            model().savePreferences();
            model().stopDemoCaptions();
            model().toggleSubtitles();
            model().setPage(AppPage::library);
        }));
    }

    // The library, its note export sheet, playback of a recording and the search.
    void libraryPages(std::vector<Step>& all) {
        all.push_back(plain(QStringLiteral("library"), 0.6, [this] { model().exportNotes(); }));
        all.push_back(plain(QStringLiteral("export-default"), 0.3, [this] { model().setShowNoteExport(false); }));
        all.push_back([this]() -> std::optional<double> {
            savedLibrary_ = model().library();
            playbackInstalled_ = SmokePlaybackPreview::install(model(), *host_.console);
            if (!playbackInstalled_) SmokePlaybackPreview::showSearch(model(), savedLibrary_);
            return 1.0;
        });
        all.push_back([this]() -> std::optional<double> {
            if (!playbackInstalled_) return std::nullopt;
            shot(QStringLiteral("library-playback"));
            SmokePlaybackPreview::undo(model(), savedLibrary_);
            return 1.0;
        });
        all.push_back(plain(QStringLiteral("search"), 1.0, [this] {
            model().setSearch(QString());
            model().setSummaryTab(true);
        }));
    }

    // The summary panel, its progress, and the success and failure notices dismissed in turn.
    void summaryAndAlerts(std::vector<Step>& all) {
        all.push_back([this]() -> std::optional<double> {
            shot(QStringLiteral("summary"));
            summaryLecture_ = model().selected();
            if (summaryLecture_ && model().summaryJobs()) {
                model().summaryJobs()->submit(*summaryLecture_);
                return 0.4;
            }
            summaryLecture_.reset();
            context_.summaryAlerts = false;
            model().setPage(AppPage::important);
            model().setSummaryTab(false);
            return 1.0;
        });
        all.push_back([this]() -> std::optional<double> {
            if (!summaryLecture_) return std::nullopt;
            shot(QStringLiteral("summary-progress"));
            if (SummaryJobsPort* jobs = model().summaryJobs()) jobs->cancel(summaryLecture_->id);
            model().setSummaryCompletions(SmokeSummaryAlerts::queueFor(*summaryLecture_));
            return 0.7;
        });
        all.push_back([this]() -> std::optional<double> {
            if (!summaryLecture_) return std::nullopt;
            successAlertShown_ =
                UISmokeTest::verifyAndDismissSummaryAlert(L10n::t(QStringLiteral("summary.successTitle")));
            return 0.7;
        });
        all.push_back([this]() -> std::optional<double> {
            if (!summaryLecture_) return std::nullopt;
            failureAlertShown_ =
                UISmokeTest::verifyAndDismissSummaryAlert(L10n::t(QStringLiteral("summary.failureTitle")));
            return 0.4;
        });
        all.push_back([this]() -> std::optional<double> {
            if (!summaryLecture_) return std::nullopt;
            context_.summaryAlerts = successAlertShown_ && failureAlertShown_ && model().summaryCompletions().empty();
            if (!context_.summaryAlerts) model().setSummaryCompletions({});
            model().setPage(AppPage::important);
            model().setSummaryTab(false);
            return 1.0;
        });
    }

    // The important page, the settings sheet, every account form with the slide challenge, the model card,
    // the update panel and the diagnostics upload panel.
    void settingsAndAccount(std::vector<Step>& all) {
        all.push_back(plain(QStringLiteral("important"), 1.0, [this] { model().setShowSettings(true); }));
        all.push_back(plain(QStringLiteral("settings"), 0.5, [this] { model().setShowSettings(false); }));
        all.push_back(plain({}, 1.0, [this] { model().setShowAccount(true); }));
        all.push_back(plain(QStringLiteral("account-login"), 1.0,
                            [this] { previewVerification(AccountFormMode::register_, false); }));
        all.push_back(plain(QStringLiteral("account-register"), 1.0,
                            [this] { previewVerification(AccountFormMode::register_, true); }));
        all.push_back(plain(QStringLiteral("account-captcha"), 1.0,
                            [this] { context_.captchaAutoSend = UISmokeTest::releaseCaptcha(&model()); }));
        all.push_back(plain(QStringLiteral("account-code-sent"), 1.0,
                            [this] { previewVerification(AccountFormMode::reset, false); }));
        all.push_back(plain(QStringLiteral("account-reset"), 1.0, [this] {
            if (CommerceModel* service = commerce()) service->installUIPreview();
        }));
        all.push_back(plain({}, 1.0, [this] {
            if (CommerceModel* service = commerce()) service->openChangePassword();
        }));
        all.push_back(plain(QStringLiteral("account-change-password"), 1.0,
                            [this] { previewVerification(AccountFormMode::reset, true); }));
        all.push_back(plain(QStringLiteral("account-change-password-captcha"), 0.3, [this] {
            if (CommerceModel* service = commerce()) service->clearVerification();
        }));
        all.push_back(plain({}, 0.5, [this] {
            if (CommerceModel* service = commerce()) {
                service->setShowChangePassword(false);
                service->changeAccountForm(AccountFormMode::login);
            }
        }));
        all.push_back(plain({}, 1.0, [this] { model().setAccountTab(modelsTab); }));
        all.push_back(plain(QStringLiteral("model-download"), 1.0, [this] {
            if (CommerceModel* service = commerce()) service->installPrivacyUIPreview();
        }));
        all.push_back(plain(QStringLiteral("model-private-progress"), 0.5, [this] {
            model().setAccountTab(accountTab);
            model().setShowAccount(false);
        }));
        all.push_back(plain({}, 1.0, [this] {
            if (UpdatesPort* updates = model().updates()) updates->installUIPreview();
            model().setSettingsTab(updatesTab);
            model().setShowSettings(true);
        }));
        all.push_back(plain(QStringLiteral("updates"), 1.0, [this] {
            if (CommerceModel* service = commerce()) service->setShowDiagnostics(true);
        }));
        all.push_back(plain(QStringLiteral("diagnostics"), 0.5, [this] {
            if (CommerceModel* service = commerce()) service->setShowDiagnostics(false);
        }));
        all.push_back(plain({}, 0.5, [this] { model().setShowSettings(false); }));
    }

    // An empty lecture, the same lecture a thousand records long and the smallest main window; the walk's
    // run then takes the last snapshot and shuts the model down.
    void lectures(std::vector<Step>& all) {
        all.push_back(plain({}, 1.0, [this] {
            model().setShowAccount(false);
            model().newLecture();
        }));
        all.push_back(plain(QStringLiteral("empty"), 1.0,
                            [this] { model().updateSelected(&SmokeLongLecture::fill); }));
        all.push_back(plain(QStringLiteral("long-classroom"), 1.0, [this] {
            SmokeCompactWindow::compact(host_.windows ? host_.windows() : QList<QWidget*>{});
        }));
    }

    SmokeWalkContext& context_;
    Host host_;
    SmokeCaptionLook rememberedLook_;
    Library savedLibrary_;
    bool playbackInstalled_ = false;
    std::optional<Lecture> summaryLecture_;
    bool successAlertShown_ = false;
    bool failureAlertShown_ = false;
};

}  // namespace

QCoro::Task<bool> run(SmokeWalkContext& context, Host host) {
    QTextStream standardOutput(stdout);
    if (!host.console) host.console = &standardOutput;
    Walk walk(context, std::move(host));
    QCoro::Task<bool> walked = walk.run();
    co_return co_await walked;
}

}  // namespace SmokeScript
