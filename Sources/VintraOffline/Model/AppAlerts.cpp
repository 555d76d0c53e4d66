#include "Model/AppAlerts.h"

#include <QPointer>

#include "ZuvuruvUdar/AppBuild.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

constexpr double alertCoolDownSeconds = 0.2;

}  // namespace

QString SummaryCompletion::message() const {
    if (error) return L10n::t(QStringLiteral("summary.failed"), title, *error);
    return L10n::t(QStringLiteral("summary.completed"), title);
}

AppAlerts::AppAlerts(Context context, QObject* parent) : QObject(parent), context_(std::move(context)) {}

AppAlerts::~AppAlerts() = default;

void AppAlerts::setErrorMessage(const std::optional<QString>& message) {
    if (errorMessage_ != message) {
        errorMessage_ = message;
        emit errorMessageChanged();
    }
    setErrorSettingsURL(std::nullopt);
}

void AppAlerts::setErrorSettingsURL(const std::optional<QUrl>& url) {
    if (errorSettingsURL_ == url) return;
    errorSettingsURL_ = url;
    emit errorSettingsURLChanged();
}

void AppAlerts::showScreenPermissionDenied() {
    setErrorMessage(L10n::t(QStringLiteral("capture.screenPermissionRequired"),
                            L10n::t(QStringLiteral("ui.de32e20193ad1042"))));
    setErrorSettingsURL(
        QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture")));
}

void AppAlerts::addSummaryCompletion(SummaryCompletion completion) {
    summaryCompletions_.push_back(std::move(completion));
    emit summaryCompletionsChanged();
}

void AppAlerts::setSummaryCompletions(std::vector<SummaryCompletion> completions) {
    summaryCompletions_ = std::move(completions);
    emit summaryCompletionsChanged();
}

void AppAlerts::setCoolingDown(bool value) {
    if (coolingDown_ == value) return;
    coolingDown_ = value;
    emit coolingDownChanged();
}

bool AppAlerts::canPresentSummary() const {
    return !context_.sheetsClosed || context_.sheetsClosed();
}

bool AppAlerts::presented() const {
    if (coolingDown_) return false;
    if (errorMessage_) return true;
    return canPresentSummary() && !summaryCompletions_.empty();
}

QString AppAlerts::title() const {
    if (!errorMessage_ && !summaryCompletions_.empty()) {
        return L10n::t(summaryCompletions_.front().error ? QStringLiteral("summary.failureTitle")
                                                         : QStringLiteral("summary.successTitle"));
    }
    return QString::fromLatin1(AppBuild::name);
}

QString AppAlerts::message() const {
    if (errorMessage_) return *errorMessage_;
    if (!summaryCompletions_.empty()) return summaryCompletions_.front().message();
    return {};
}

void AppAlerts::dismiss() {
    if (coolingDown_) return;
    const std::optional<QUrl> toOpen = errorMessage_ ? errorSettingsURL_ : std::nullopt;
    if (errorMessage_) {
        setErrorMessage(std::nullopt);
    } else if (!summaryCompletions_.empty()) {
        summaryCompletions_.erase(summaryCompletions_.begin());
        emit summaryCompletionsChanged();
    }
    setCoolingDown(true);
    coolDown();
    if (toOpen && context_.openSettings) context_.openSettings(*toOpen);
}

QCoro::Task<> AppAlerts::coolDown() {
    QPointer<AppAlerts> self = this;
    auto clock = context_.clock;  // the frame keeps the clock of a pending sleep alive
    co_await sleepFor(*clock, alertCoolDownSeconds, nullptr);
    if (self && self->coolingDown_) self->setCoolingDown(false);
}
