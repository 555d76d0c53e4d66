#include "ViewKit/QuickHelp.h"

#include "ViewKit/QuickHelpPlacement.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/L10n.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

constexpr char kAppearanceProperty[] = "vintraQuickHelpAppearance";
constexpr char kTrackerName[] = "vintraQuickHelpTracker";

// The panel: a borderless, click-through, never-activated window that draws a rounded fill.
class QuickHelpPanel final : public QWidget {
  public:
    QuickHelpPanel()
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                               Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
    QColor color = QuickHelpAppearance::standard().background;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 7, 7);
        painter.fillPath(path, color);
    }
};

QTimer* startTimer(std::chrono::milliseconds delay, std::function<void()> fire) {
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, fire = std::move(fire)] {
        timer->deleteLater();
        fire();
    });
    timer->start(delay);
    return timer;
}

QuickHelpDelay qtDelay() {
    return [](std::chrono::milliseconds delay, std::function<void()> fire) -> std::function<void()> {
        QPointer<QTimer> timer = startTimer(delay, std::move(fire));
        return [timer] {
            if (timer) {
                timer->stop();
                timer->deleteLater();
            }
        };
    };
}

bool hasHiddenAncestor(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (w->isHidden()) return true;
        if (w->isWindow()) break;
    }
    return false;
}

}  // namespace

QuickHelpAppearance QuickHelpAppearance::standard() {
    const QPalette palette = QApplication::palette();
    return {palette.color(QPalette::WindowText), palette.color(QPalette::Window)};
}

void setQuickHelpAppearance(QWidget* subtree, const QuickHelpAppearance& appearance) {
    subtree->setProperty(kAppearanceProperty,
                         QVariant::fromValue(QList<QColor>{appearance.foreground, appearance.background}));
}

QuickHelpAppearance quickHelpAppearance(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        const QVariant value = w->property(kAppearanceProperty);
        if (value.isValid()) {
            const auto colours = value.value<QList<QColor>>();
            if (colours.size() == 2) return {colours[0], colours[1]};
        }
    }
    return QuickHelpAppearance::standard();
}

void quickHelp(QWidget* widget, const QString& text) {
    if (widget == nullptr) return;
    if (auto* tracker = widget->findChild<QuickHelpTracker*>(kTrackerName, Qt::FindDirectChildrenOnly)) {
        tracker->setText(text);
        return;
    }
    new QuickHelpTracker(widget, text);
}

// --- Scheduler ---------------------------------------------------------------------------------------

QuickHelpScheduler::QuickHelpScheduler(QuickHelpDelay delay) : delay_(std::move(delay)) {}

void QuickHelpScheduler::enter(const QUuid& id, std::chrono::milliseconds delay, std::function<void()> show) {
    cancel();
    owner_ = id;
    const quint64 generation = ++generation_;
    cancelPending_ = delay_(delay, [this, id, generation, show = std::move(show)] {
        if (generation != generation_ || owner_ != id) return;
        cancelPending_ = nullptr;
        show();
    });
}

void QuickHelpScheduler::exit(const QUuid& id) {
    if (!owner_.isNull() && owner_ == id) cancel();
}

void QuickHelpScheduler::cancel() {
    ++generation_;
    if (cancelPending_) {
        auto cancelDelay = std::move(cancelPending_);
        cancelPending_ = nullptr;
        cancelDelay();
    }
    owner_ = QUuid();
    onHide();
}

// --- Tracker -----------------------------------------------------------------------------------------

QuickHelpTracker::QuickHelpTracker(QWidget* widget, QString text) : QObject(widget), text_(std::move(text)) {
    setObjectName(kTrackerName);
    widget->installEventFilter(this);
    widget->setAttribute(Qt::WA_Hover);
}

QuickHelpTracker::~QuickHelpTracker() {
    QuickHelpPresenter::shared().scheduler().exit(identity_);
}

QWidget* QuickHelpTracker::widget() const {
    return static_cast<QWidget*>(parent());
}

void QuickHelpTracker::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    QuickHelpPresenter& presenter = QuickHelpPresenter::shared();
    // Visible help follows a changed text at once.
    if (presenter.anchor() == this && presenter.panel()->isVisible()) presenter.show(this);
}

bool QuickHelpTracker::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent()) {
        switch (event->type()) {
            case QEvent::Enter:
                QuickHelpPresenter::shared().enter(this);
                break;
            case QEvent::Leave:
            case QEvent::Hide:
            case QEvent::ParentAboutToChange:
            case QEvent::DeferredDelete:
                QuickHelpPresenter::shared().scheduler().exit(identity_);
                break;
            default:
                break;
        }
    }
    return false;
}

// --- Presenter ---------------------------------------------------------------------------------------

QuickHelpPresenter& QuickHelpPresenter::shared() {
    // Lives as long as the process, like the application's event filter it installs.
    static QuickHelpPresenter* presenter = new QuickHelpPresenter;
    return *presenter;
}

QuickHelpPresenter::QuickHelpPresenter() : scheduler_(qtDelay()) {
    auto* panel = new QuickHelpPanel;
    panel_ = panel;
    label_ = new QLabel(panel);
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::PlainText);
    label_->setTextInteractionFlags(Qt::NoTextInteraction);
    label_->setFont(Theme::font(11));
    label_->setContentsMargins(0, 0, 0, 0);
    scheduler_.onHide = [this] { hidePanel(); };
    if (qApp != nullptr) qApp->installEventFilter(this);
}

QWidget* QuickHelpPresenter::panel() const {
    return panel_;
}

QString QuickHelpPresenter::shownText() const {
    return panel_ && panel_->isVisible() ? label_->text() : QString();
}

void QuickHelpPresenter::hidePanel() {
    anchor_ = nullptr;
    if (panel_) panel_->hide();
}

void QuickHelpPresenter::enter(QuickHelpTracker* tracker) {
    if (tracker->text().isEmpty()) return;
    QPointer<QuickHelpTracker> weak(tracker);
    scheduler_.enter(tracker->identity(), kDelay, [this, weak] {
        if (weak) show(weak);
    });
}

void QuickHelpPresenter::show(QuickHelpTracker* tracker) {
    const QUuid id = tracker->identity();
    QWidget* widget = tracker->widget();
    QWidget* window = widget->window();
    if (!window->isVisible() || window->isMinimized() || hasHiddenAncestor(widget) ||
        widget->visibleRegion().isEmpty() || tracker->text().isEmpty()) {
        scheduler_.exit(id);
        return;
    }
    const QRect anchor(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    const QRect visible =
        widget->visibleRegion().boundingRect().translated(widget->mapToGlobal(QPoint(0, 0)));
    if (!visible.contains(QCursor::pos())) {
        scheduler_.exit(id);
        return;
    }
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (screen == nullptr) screen = widget->screen();
    if (screen == nullptr) {
        scheduler_.exit(id);
        return;
    }
    const QRectF area = screen->availableGeometry();
    const double maximumWidth = QuickHelpTextLayout::maximumWidth(area.width());
    const bool rightToLeft = L10n::language() == InterfaceLanguage::arabic;
    const QuickHelpAppearance appearance = quickHelpAppearance(widget);

    label_->setText(tracker->text());
    label_->setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    label_->setAlignment((rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop | Qt::AlignAbsolute);
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, appearance.foreground);
    label_->setPalette(palette);
    const QSizeF textSize = QuickHelpTextLayout::size(tracker->text(), label_->font(), maximumWidth);

    auto* panel = static_cast<QuickHelpPanel*>(panel_.data());
    panel->color = appearance.background;
    // Follows the control's window: above it, and hidden with it.
    panel->winId();
    if (panel->windowHandle() != nullptr && window->windowHandle() != nullptr) {
        panel->windowHandle()->setTransientParent(window->windowHandle());
    }
    const QRectF frame =
        QuickHelpPlacement::frame(anchor, QSizeF(textSize.width() + 20, textSize.height() + 16), area);
    panel->setGeometry(frame.toAlignedRect());
    label_->setGeometry(QRectF(QPointF(10, 8), textSize).toAlignedRect());
    anchor_ = tracker;
    panel->show();
    panel->raise();
    panel->update();
}

bool QuickHelpPresenter::eventFilter(QObject* watched, QEvent* event) {
    const bool engaged = !scheduler_.owner().isNull() || (panel_ && panel_->isVisible());
    if (!engaged) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::Wheel:
            // Pointer and key events reach several objects on their way; cancelling is idempotent.
            scheduler_.cancel();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Close:
        case QEvent::WindowStateChange: {
            auto* widget = qobject_cast<QWidget*>(watched);
            // The panel's own geometry changes while showing never hide it.
            if (widget != nullptr && widget->isWindow() && widget != panel_) {
                scheduler_.cancel();
            }
            break;
        }
        case QEvent::Show:
            if (qobject_cast<QMenu*>(watched) != nullptr) scheduler_.cancel();
            break;
        case QEvent::ApplicationStateChange:
            if (QGuiApplication::applicationState() != Qt::ApplicationActive) {
                scheduler_.cancel();
            }
            break;
        default:
            break;
    }
    return false;
}
