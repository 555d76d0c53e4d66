#include "App/SmokeTest/UISmokeTest.h"

#include "App/Account/ReleaseVerificationSlider.h"
#include "App/SmokeTest/SmokeWindows.h"
#include "Model/AppModel.h"
#include "Model/CommerceModel.h"
#include "ZuvuruvUdar/L10n.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>

namespace {

void appendDepthFirst(QWidget* view, QList<QWidget*>& views) {
    views.append(view);
    for (QObject* child : view->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget != nullptr && !widget->isWindow()) appendDepthFirst(widget, views);
    }
}

// The view and everything under it in its own window, a view before its children, children in order. A
// sheet opened on a sheet is its child object but a window of its own, and is left out with its contents.
QList<QWidget*> depthFirst(QWidget* view) {
    QList<QWidget*> views;
    appendDepthFirst(view, views);
    return views;
}

struct SheetContents {
    QStringList texts;
    QList<QAbstractButton*> buttons;
};

SheetContents collect(QWidget* view) {
    SheetContents contents;
    for (QWidget* widget : depthFirst(view)) {
        if (auto* label = qobject_cast<QLabel*>(widget)) contents.texts << label->text();
        else if (auto* field = qobject_cast<QLineEdit*>(widget)) contents.texts << field->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget)) contents.buttons << button;
    }
    return contents;
}

// The class has no meta-object of its own, so findChildren cannot tell it from a plain slider.
ReleaseVerificationSlider::CompletionSlider* findCompletionSlider(QWidget* view) {
    for (QWidget* widget : depthFirst(view)) {
        auto* slider = dynamic_cast<ReleaseVerificationSlider::CompletionSlider*>(widget);
        if (slider != nullptr && slider->objectName() == QStringLiteral("account.captcha.slider")) return slider;
    }
    return nullptr;
}

// A press and a release at the slider's centre. sendEvent delivers synchronously, so whatever the release
// runs has run when this returns; a disabled slider gets neither.
void clickAtCentre(QWidget* slider) {
    const QPointF centre(slider->width() / 2.0, slider->height() / 2.0);
    const QPointF inWindow = slider->mapTo(slider->window(), centre);
    const QPointF global = slider->mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, inWindow, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(slider, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, inWindow, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(slider, &release);
}

}  // namespace

bool UISmokeTest::verifyAndDismissSummaryAlert(const QString& title) {
    QWidget* sheet = SmokeWindows::attachedSheet(SmokeWindows::probeMainWindow());
    QWidget* view = SmokeWindows::contentView(sheet);
    if (view == nullptr) return false;
    const SheetContents contents = collect(view);
    if (!contents.texts.join(QLatin1Char(' ')).contains(title)) return false;
    const QString dismiss = L10n::t(QStringLiteral("ui.de32e20193ad1042"));
    for (QAbstractButton* button : contents.buttons) {
        if (button->text() == dismiss) {
            button->click();
            return true;
        }
    }
    return false;
}

bool UISmokeTest::releaseCaptcha(AppModel* model) {
    QWidget* window = SmokeWindows::probeMainWindow();
    QWidget* view = SmokeWindows::contentView(SmokeWindows::topSheet(window));
    if (window == nullptr || view == nullptr) return false;
    ReleaseVerificationSlider::CompletionSlider* slider = findCompletionSlider(view);
    if (slider == nullptr) return false;
    clickAtCentre(slider);
    auto* commerce = model != nullptr ? qobject_cast<CommerceModel*>(model->commerce()) : nullptr;
    if (commerce == nullptr || commerce->slideChallenge().has_value() || !commerce->message().has_value())
        return false;
    const QString accepted = L10n::t(QStringLiteral("ui.7f59bcbd7b028c41"));
    return !accepted.isEmpty() && commerce->message()->contains(accepted);
}
