// The main window's one alert slot: an error wins over summary notices, notices wait while a sheet is
// open, and after each dismissal the slot stays empty for a short cool-down.
#include <QPointer>

#include "ZuvuruvUdar/AppBuild.h"
#include "Model/AppModel.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

constexpr double alertCoolDownSeconds = 0.2;

}  // namespace

QString SummaryCompletion::message() const {
    if (error) return L10n::t(QStringLiteral("summary.failed"), title, *error);
    return L10n::t(QStringLiteral("summary.completed"), title);
}

bool AppModel::canPresentSummaryAlert() const {
    return !showSettings_ && !showAccount_ && !showNoteExport_ && !showRename_;
}

bool AppModel::appAlertPresented() const {
    if (appAlertCoolingDown_) return false;
    if (errorMessage_) return true;
    return canPresentSummaryAlert() && !summaryCompletions_.empty();
}

QString AppModel::appAlertTitle() const {
    if (!errorMessage_ && !summaryCompletions_.empty()) {
        return L10n::t(summaryCompletions_.front().error ? QStringLiteral("summary.failureTitle")
                                                         : QStringLiteral("summary.successTitle"));
    }
    return QString::fromLatin1(AppBuild::name);
}

QString AppModel::appAlertMessage() const {
    if (errorMessage_) return *errorMessage_;
    if (!summaryCompletions_.empty()) return summaryCompletions_.front().message();
    return {};
}

void AppModel::dismissAppAlert() {
    if (appAlertCoolingDown_) return;
    const std::optional<QUrl> toOpen = errorMessage_ ? errorSettingsURL_ : std::nullopt;
    if (errorMessage_) {
        setErrorMessage(std::nullopt);
    } else if (!summaryCompletions_.empty()) {
        summaryCompletions_.erase(summaryCompletions_.begin());
        emit summaryCompletionsChanged();
    }
    setAppAlertCoolingDown(true);
    coolDown();
    if (toOpen && systemSettingsOpener_) systemSettingsOpener_(*toOpen);
}

QCoro::Task<> AppModel::coolDown() {
    QPointer<AppModel> self = this;
    auto clock = clock_;  // the frame keeps the clock of a pending sleep alive
    co_await sleepFor(*clock, alertCoolDownSeconds, nullptr);
    if (self && self->appAlertCoolingDown_) self->setAppAlertCoolingDown(false);
}
