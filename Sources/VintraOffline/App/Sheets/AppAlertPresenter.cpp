#include "App/Sheets/AppAlertPresenter.h"

#include "App/Sheets/SheetPresenter.h"
#include "Model/AppModel.h"
#include "ViewKit/InterfaceLanguageEnvironment.h"
#include "ViewKit/StoredTextShown.h"
#include "ZuvuruvUdar/L10n.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

AppAlertPresenter::AppAlertPresenter(AppModel* model, std::function<QWidget*()> host, QObject* parent)
    : QObject(parent), model_(model), host_(std::move(host)) {
    for (auto signal : {&AppModel::errorMessageChanged, &AppModel::summaryCompletionsChanged,
                        &AppModel::appAlertCoolingDownChanged, &AppModel::showNoteExportChanged,
                        &AppModel::showRenameChanged, &AppModel::showSettingsChanged,
                        &AppModel::showAccountChanged}) {
        connect(model, signal, this, &AppAlertPresenter::scheduleSync);
    }
    scheduleSync();
}

void AppAlertPresenter::scheduleSync() {
    if (syncPending_) return;
    syncPending_ = true;
    QTimer::singleShot(0, this, [this] {
        syncPending_ = false;
        sync();
    });
}

void AppAlertPresenter::sync() {
    if (!model_) return;
    if (!model_->appAlertPresented()) {
        closeAlert();
        return;
    }
    QWidget* host = host_ ? host_() : nullptr;
    // The open box is itself the end of the sheet chain it is recorded in: its host has not changed.
    if (alert_ && host == alert_.data()) host = alertHost_;
    if (alert_ && alertHost_ != host) closeAlert();
    if (!alert_) open(host);
    // Refreshed on every change while open: a second error, or an error that takes the slot from a summary
    // notice, must be what the user reads before dismissing it.
    alert_->setText(model_->appAlertTitle());
    alert_->setInformativeText(storedTextShown(model_->appAlertMessage()));
    // The message may quote file names or lecture titles: never read as markup.
    if (auto* label = alert_->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
}

void AppAlertPresenter::open(QWidget* host) {
    alert_ = new QMessageBox(host);
    alertHost_ = host;
    alert_->setObjectName(QStringLiteral("app-alert"));
    alert_->setWindowTitle(QStringLiteral("VintraOffline"));
    alert_->setTextFormat(Qt::PlainText);
    const QString okKey = QStringLiteral("ui.de32e20193ad1042");
    QPushButton* ok = alert_->addButton(L10n::t(QStringLiteral("ui.de32e20193ad1042")), QMessageBox::RejectRole);
    ok->setObjectName(QStringLiteral("app-alert.ok"));
    ok->setProperty("textKey", okKey);
    alert_->setEscapeButton(ok);
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    InterfaceLanguageEnvironment::attach(alert_);
    // The box closes itself on its button or Escape; the closing and the button each tell the model.
    connect(alert_, &QMessageBox::finished, this, [this] {
        forget(alert_);
        alert_.clear();
        alertHost_.clear();
        if (model_) model_->dismissAppAlert();
    });
    connect(ok, &QPushButton::clicked, this, [this] {
        if (model_) model_->dismissAppAlert();
    });
    // Recorded as the host's sheet, so what follows the sheet chain (the UI smoke test's alert check) finds it.
    SheetPresenter::attach(host, alert_);
    alert_->open();
}

void AppAlertPresenter::forget(QMessageBox* box) {
    // Only this box's own record: a sheet opened on the host since then has replaced it.
    if (alertHost_ && SheetPresenter::attachedSheet(alertHost_) == box) SheetPresenter::detach(alertHost_);
}

void AppAlertPresenter::closeAlert() {
    if (!alert_) return;
    QMessageBox* box = alert_;
    forget(box);
    alert_.clear();
    alertHost_.clear();
    box->disconnect(this);
    for (QAbstractButton* button : box->buttons()) button->disconnect(this);
    box->hide();
    box->deleteLater();
}
