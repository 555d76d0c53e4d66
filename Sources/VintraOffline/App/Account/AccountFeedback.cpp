#include "App/Account/AccountFeedback.h"

#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include "App/Sheets/SheetPresenter.h"
#include "Model/CommerceModel.h"
#include "ViewKit/StoredTextShown.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelClock.h"

// --- transient feedback ----------------------------------------------------------------------------------

TransientAccountFeedback::TransientAccountFeedback(CommerceModel* commerce, bool verification, ModelClock& clock,
                                                   QWidget* view)
    : QObject(view), commerce_(commerce), verification_(verification), clock_(clock), view_(view) {
    view->installEventFilter(this);
    connect(commerce, &CommerceModel::feedbackChanged, this, &TransientAccountFeedback::follow);
    connect(commerce, &CommerceModel::accountFormChanged, this, &TransientAccountFeedback::follow);
    if (view->isVisible()) restart();
}

TransientAccountFeedback::~TransientAccountFeedback() = default;

bool TransientAccountFeedback::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) {
        if (event->type() == QEvent::Show) {
            restart();
        } else if (event->type() == QEvent::Hide) {
            timer_.reset();
            startedFor_.reset();
        }
    }
    return QObject::eventFilter(watched, event);
}

void TransientAccountFeedback::follow() {
    if (!commerce_ || !view_ || !view_->isVisible()) return;
    // Only a different snapshot starts the five seconds again.
    if (startedFor_ && *startedFor_ == commerce_->accountFeedbackSnapshot()) return;
    restart();
}

void TransientAccountFeedback::restart() {
    timer_.reset();
    startedFor_.reset();
    if (!commerce_) return;
    const AccountFeedbackSnapshot snapshot = commerce_->accountFeedbackSnapshot();
    startedFor_ = snapshot;
    const bool shown = verification_ ? (snapshot.verificationError || snapshot.error)
                                     : (snapshot.error || snapshot.message);
    if (!shown) return;
    timer_ = clock_.scheduleCountingSuspend(seconds, [this] { expire(); });
}

void TransientAccountFeedback::expire() {
    // Keep the handle alive while its callback runs; it is done either way.
    std::unique_ptr<ClockTimer> done = std::move(timer_);
    if (!commerce_ || !startedFor_ || commerce_->accountFeedbackSnapshot() != *startedFor_) return;
    if (verification_) {
        commerce_->clearCaptchaFeedback();
    } else {
        commerce_->clearAccountFormFeedback();
    }
}

// --- error alert -----------------------------------------------------------------------------------------

AccountErrorAlertPresenter::AccountErrorAlertPresenter(CommerceModel* commerce, AccountAlertScope scope,
                                                       QWidget* owner)
    : QObject(owner), commerce_(commerce), scope_(scope), owner_(owner) {
    connect(commerce, &CommerceModel::feedbackChanged, this, &AccountErrorAlertPresenter::sync);
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this,
            &AccountErrorAlertPresenter::retext);
    sync();
}

AccountErrorAlertPresenter::~AccountErrorAlertPresenter() {
    close();
}

void AccountErrorAlertPresenter::sync() {
    const std::optional<AccountErrorAlert>& alert =
        commerce_ ? commerce_->accountErrorAlert() : std::optional<AccountErrorAlert>();
    if (!alert || alert->scope != scope_) {
        close();
        return;
    }
    if (box_ && shownId_ == alert->id) return;
    close();
    if (!owner_) return;
    shownId_ = alert->id;
    auto* box = new QMessageBox(owner_);
    box->setObjectName(QStringLiteral("account.error.alert"));
    box->setWindowTitle(QStringLiteral("VintraOffline"));
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Warning);
    box->setWindowModality(Qt::WindowModal);
    QPushButton* ok = box->addButton(QString(), QMessageBox::RejectRole);
    ok->setObjectName(QStringLiteral("account.error.ok"));
    ok->setProperty("textKey", QStringLiteral("ui.fac2a67ad87807c4"));
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    box_ = box;
    retext();
    // The button, Escape and the window's close all end here.
    connect(box, &QDialog::finished, this, [this, box] {
        if (box_ == box) {
            box_.clear();
            shownId_ = QUuid();
        }
        unattach(box);
        box->deleteLater();
        if (commerce_) commerce_->dismissAccountError(scope_);
    });
    underneath_ = SheetPresenter::attachedSheet(owner_);
    SheetPresenter::attach(owner_, box);
    box->open();
}

void AccountErrorAlertPresenter::retext() {
    if (!box_ || !commerce_) return;
    const std::optional<AccountErrorAlert>& alert = commerce_->accountErrorAlert();
    const QString message = alert ? alert->message : QString();
    box_->setText(storedTextShown(message));
    if (QAbstractButton* ok = box_->findChild<QPushButton*>(QStringLiteral("account.error.ok")))
        ok->setText(L10n::t(QStringLiteral("ui.fac2a67ad87807c4")));
}

void AccountErrorAlertPresenter::close() {
    QPointer<QMessageBox> box = box_;
    box_.clear();
    shownId_ = QUuid();
    if (!box) return;
    box->disconnect(this);
    unattach(box);
    box->hide();
    box->deleteLater();
}

void AccountErrorAlertPresenter::unattach(QDialog* box) {
    if (!owner_ || SheetPresenter::attachedSheet(owner_) != box) return;
    // A sheet the alert covered is the end of the chain again.
    if (underneath_ && underneath_ != box) {
        SheetPresenter::attach(owner_, underneath_);
    } else {
        SheetPresenter::detach(owner_);
    }
    underneath_.clear();
}
