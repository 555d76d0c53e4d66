#include "App/Subtitles/DismissibleCaptionColorWell.h"

#include "ViewKit/Theme.h"

#include <QApplication>
#include <QColorDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWindow>

namespace {

QPointer<DismissibleCaptionColorWell> activeWell;
int watchers = 0;

// True when `window` is the dialog or a window attached to it (its own pickers and menus).
bool belongsToDialog(const QWindow* window, const QWindow* dialog) {
    for (const QWindow* w = window; w != nullptr; w = w->transientParent()) {
        if (w == dialog) return true;
    }
    return false;
}

}  // namespace

DismissibleCaptionColorWell::DismissibleCaptionColorWell(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(27, 25);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, &DismissibleCaptionColorWell::activate);
}

DismissibleCaptionColorWell::~DismissibleCaptionColorWell() {
    closeDialog();
}

void DismissibleCaptionColorWell::setColor(const QColor& colour) {
    if (!colour.isValid() || colour == colour_) return;
    colour_ = colour;
    update();
}

QColorDialog* DismissibleCaptionColorWell::sharedDialog() {
    static QPointer<QColorDialog> dialog;
    if (!dialog) {
        dialog = new QColorDialog;
        dialog->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
        dialog->setOption(QColorDialog::ShowAlphaChannel, false);
        dialog->setAttribute(Qt::WA_QuitOnClose, false);
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    return dialog;
}

int DismissibleCaptionColorWell::installedWatchers() {
    return watchers;
}

bool DismissibleCaptionColorWell::isActive() const {
    return activeWell == this && sharedDialog()->isVisible();
}

void DismissibleCaptionColorWell::activate() {
    QColorDialog* dialog = sharedDialog();
    // The dialog now reports to this well only.
    if (activeWell && activeWell != this) QObject::disconnect(activeWell->colourFlow_);
    disconnect(colourFlow_);
    {
        const QSignalBlocker quiet(dialog);
        dialog->setCurrentColor(colour_);
    }
    colourFlow_ = connect(dialog, &QColorDialog::currentColorChanged, this, [this](const QColor& picked) {
        if (onChange && picked.isValid()) onChange(picked);
    });
    activeWell = this;
    dialog->show();
    dialog->raise();
    watch();
}

void DismissibleCaptionColorWell::watch() {
    removeWatchers();
    qApp->installEventFilter(this);
    watching_ = true;
    ++watchers;
    // Wayland tells no application about clicks in another; losing the active state stands in for them.
    stateWatch_ = connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationInactive) return;
        QPointer<DismissibleCaptionColorWell> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) self->closeDialog();
        });
    });
}

void DismissibleCaptionColorWell::removeWatchers() {
    if (watching_) {
        qApp->removeEventFilter(this);
        watching_ = false;
        --watchers;
    }
    disconnect(stateWatch_);
}

void DismissibleCaptionColorWell::closeDialog() {
    if (activeWell == this) {
        disconnect(colourFlow_);
        if (QColorDialog* dialog = sharedDialog(); dialog->isVisible()) dialog->hide();
        activeWell = nullptr;
    }
    removeWatchers();
}

bool DismissibleCaptionColorWell::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType()) return false;
    const auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() != Qt::LeftButton && press->button() != Qt::RightButton) return false;
    const QWidget* target = static_cast<QWidget*>(watched)->window();
    QColorDialog* dialog = sharedDialog();
    if (target == dialog) return false;
    if (target->windowHandle() != nullptr && dialog->windowHandle() != nullptr &&
        belongsToDialog(target->windowHandle(), dialog->windowHandle()))
        return false;
    // Closed at once; the press goes on to its target (a swatch still picks its colour).
    closeDialog();
    return false;
}

void DismissibleCaptionColorWell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    painter.fillPath(frame, QColor::fromRgbF(1, 1, 1, 0.12f));
    painter.strokePath(frame, QPen(QColor::fromRgbF(1, 1, 1, 0.35f), 1));
    QPainterPath swatch;
    swatch.addRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 3, 3);
    painter.fillPath(swatch, colour_);
}
