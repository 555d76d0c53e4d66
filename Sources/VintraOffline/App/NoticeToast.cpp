#include "App/NoticeToast.h"

#include "Model/AppModel.h"
#include "ZuvuruvUdar/ModelClock.h"
#include "ViewKit/SymbolSet.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace {
constexpr int kPaddingX = 18;
constexpr int kPaddingY = 12;
constexpr int kIconSize = 13;
constexpr int kSideMargin = 30;  // the capsule never reaches the parent's edges
}  // namespace

NoticeToast::NoticeToast(AppModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("notice-toast"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kPaddingX, kPaddingY, kPaddingX, kPaddingY);
    row->setSpacing(6);
    icon_ = new QLabel(this);
    icon_->setProperty("symbol", QStringLiteral("checkmark.circle.fill"));
    icon_->setPixmap(
        SymbolSet::pixmap(QStringLiteral("checkmark.circle.fill"), Theme::mint(), kIconSize, devicePixelRatioF()));
    row->addWidget(icon_);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("notice"));
    text_->setTextFormat(Qt::PlainText);
    text_->setFont(Theme::font(12, QFont::Medium));
    QPalette palette = text_->palette();
    palette.setColor(QPalette::WindowText, Theme::mint());
    text_->setPalette(palette);
    row->addWidget(text_);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(Theme::withOpacity(Qt::black, 0.08));
    shadow->setBlurRadius(14 * 2);
    shadow->setOffset(0, 5);
    setGraphicsEffect(shadow);

    if (parent != nullptr) parent->installEventFilter(this);
    connect(model, &AppModel::noticeChanged, this, &NoticeToast::scheduleSync);
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this, &NoticeToast::sync);
    hide();
    scheduleSync();
}

NoticeToast::~NoticeToast() = default;

QSize NoticeToast::sizeHint() const {
    return layout()->sizeHint();
}

void NoticeToast::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    const QRectF bounds = QRectF(rect());
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, Qt::white);
}

bool NoticeToast::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void NoticeToast::scheduleSync() {
    if (syncPending_) return;
    syncPending_ = true;
    QTimer::singleShot(0, this, [this] {
        syncPending_ = false;
        sync();
    });
}

void NoticeToast::sync() {
    if (!model_) return;
    const std::optional<QString>& notice = model_->notice();
    if (!notice) {
        hide();
        wait_.reset();
        waitingFor_.clear();
        ++generation_;
        return;
    }
    shownText_ = L10n::display(*notice);
    text_->setToolTip(shownText_.toHtmlEscaped());
    place();
    show();
    raise();
    if (!(wait_ && waitingFor_ == *notice)) wait(*notice);
}

void NoticeToast::wait(const QString& text) {
    waitingFor_ = text;
    const quint64 generation = ++generation_;
    QPointer<NoticeToast> self = this;
    wait_ = model_->clock().schedule(kSeconds, [self, generation, text] {
        if (!self || generation != self->generation_ || !self->model_) return;
        if (self->model_->notice() == text) self->model_->setNotice(std::nullopt);
    });
}

void NoticeToast::place() {
    QWidget* parent = parentWidget();
    if (parent == nullptr) return;
    // One line: a notice longer than the parent allows is cut with an ellipsis.
    const int chrome = kPaddingX * 2 + kIconSize + layout()->spacing();
    const int room = std::max(0, parent->width() - 2 * kSideMargin - chrome);
    text_->setText(text_->fontMetrics().elidedText(shownText_, Qt::ElideRight, room));
    const QSize size = sizeHint();
    setGeometry((parent->width() - size.width()) / 2, kTopOffset, size.width(), size.height());
}
