#pragma once
// The main window's one alert slot: an error (with, at times, the settings page that mends it) wins over
// the summary notices, the notices wait while a sheet is open, and after each dismissal the slot stays
// empty for a short cool-down. Every field has a change signal emitted only on a real change; the
// notices always tell. GUI thread only.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Model/ModelNeighbours.h"
#include "ZuvuruvUdar/ModelClock.h"

class AppAlerts final : public QObject {
    Q_OBJECT
  public:
    struct Context {
        std::shared_ptr<ModelClock> clock;
        std::function<void(const QUrl&)> openSettings;  // opens a settings page an error names
        std::function<bool()> sheetsClosed;             // no sheet is asked for
    };

    explicit AppAlerts(Context context, QObject* parent = nullptr);
    ~AppAlerts() override;

    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    // Every assignment, also an unchanged one, drops the settings link: set the message first.
    void setErrorMessage(const std::optional<QString>& message);
    const std::optional<QUrl>& errorSettingsURL() const { return errorSettingsURL_; }
    void setErrorSettingsURL(const std::optional<QUrl>& url);
    // The error of a capture the system refused screen recording, with the privacy page that allows it.
    void showScreenPermissionDenied();
    const std::vector<SummaryCompletion>& summaryCompletions() const { return summaryCompletions_; }
    void addSummaryCompletion(SummaryCompletion completion);
    // Replaces the whole queue; its head is the notice shown next.
    void setSummaryCompletions(std::vector<SummaryCompletion> completions);
    bool coolingDown() const { return coolingDown_; }

    bool canPresentSummary() const;
    bool presented() const;
    QString title() const;
    QString message() const;
    // Clears what the slot shows (the error, else the oldest notice), cools down, then opens the error's
    // settings page when it named one.
    void dismiss();

  signals:
    void errorMessageChanged();
    void errorSettingsURLChanged();
    void summaryCompletionsChanged();
    void coolingDownChanged();

  private:
    void setCoolingDown(bool value);
    QCoro::Task<> coolDown();

    Context context_;
    std::optional<QString> errorMessage_;
    std::optional<QUrl> errorSettingsURL_;
    std::vector<SummaryCompletion> summaryCompletions_;
    bool coolingDown_ = false;
};
