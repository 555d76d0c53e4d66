#pragma once

#include <QDialog>
#include <QPointer>

#include <optional>

class AccountFeedbackBanner;
class AccountIdentityCard;
class ChangePasswordForm;
class CommerceModel;
class ModelClock;
class ModelDownloadCard;
class ModelsList;
class NativeAccountForm;
class OfflineHardwareNotice;
class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QTabBar;
class QVBoxLayout;

// The account window: a 740 x 700 sheet of the main window with an account tab (the sign-in form, or the
// signed-in identity) and a models tab (the download card and the models list), the outcome banner, the
// busy row and the memory notice. It holds no service logic: it shows the service model and calls it.
// objectName "account-sheet"; `initialTab` is the tab the presenter asked for, and the shown tab follows
// it while the window is open. Escape and the close button ask the presenter to close it.
class AccountView final : public QDialog {
    Q_OBJECT
    Q_PROPERTY(int initialTab READ initialTab)
  public:
    static constexpr int kWidth = 740;
    static constexpr int kHeight = 700;

    // What the busy row shows: nothing, or the row with an optional cancel button titled by a key.
    struct BusyRow {
        bool shown = false;
        std::optional<QString> cancelKey;
        bool operator==(const BusyRow&) const = default;
    };
    static BusyRow busyRow(bool busy, bool downloading, bool browserWaiting, int tab);

    AccountView(CommerceModel* commerce, int initialTab, ModelClock& clock, QWidget* parent = nullptr);
    ~AccountView() override;

    int initialTab() const { return initialTab_; }
    void setInitialTab(int tab);
    int tab() const { return tab_; }
    void selectTab(int tab);

    QTabBar* tabBar() const { return tabs_; }
    AccountFeedbackBanner* banner() const { return banner_; }
    QWidget* busyRowWidget() const { return busyRow_; }
    QPushButton* cancelButton() const { return cancel_; }
    NativeAccountForm* form() const { return form_; }
    AccountIdentityCard* identity() const { return identity_; }
    ModelDownloadCard* downloadCard() const { return card_; }
    ModelsList* modelsList() const { return models_; }
    OfflineHardwareNotice* memoryNotice() const { return notice_; }
    ChangePasswordForm* changePasswordForm() const;
    bool copySucceeded() const { return copySucceeded_; }

    void reject() override { emit closeRequested(); }

  signals:
    void closeRequested();

  private:
    void build();
    void buildTabs();
    void sync();
    void syncContent();
    void syncChangePassword();
    void retext();
    void copyAccountId(const QString& uid);
    void confirmSignOut();
    void confirmClearCache();

    QPointer<CommerceModel> commerce_;
    ModelClock& clock_;
    int initialTab_;
    int tab_;
    bool copySucceeded_ = false;
    QTabBar* tabs_ = nullptr;
    OfflineHardwareNotice* notice_ = nullptr;
    QWidget* noticeHolder_ = nullptr;
    ModelDownloadCard* card_ = nullptr;
    QWidget* cardHolder_ = nullptr;
    AccountFeedbackBanner* banner_ = nullptr;
    QWidget* busyRow_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QLabel* operation_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QWidget* contentHolder_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    NativeAccountForm* form_ = nullptr;
    AccountIdentityCard* identity_ = nullptr;
    ModelsList* models_ = nullptr;
    QPointer<ChangePasswordForm> changePassword_;
};
