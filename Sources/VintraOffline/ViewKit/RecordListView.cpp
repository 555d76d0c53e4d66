#include "ViewKit/RecordListView.h"

#include <QEasingCurve>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Rows never measured count with this height until some row has been measured.
constexpr int kFirstEstimate = 64;
// Measuring can change the content height and with it the rows in the window; a few passes settle it.
constexpr int kLayoutPasses = 6;

bool isScrollingKey(int key) {
    switch (key) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Space:
            return true;
        default:
            return false;
    }
}

}  // namespace

RecordListView::RecordListView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(24);
    offsets_.append(0);

    idleTimer_ = new QTimer(this);
    idleTimer_->setSingleShot(true);
    idleTimer_->setInterval(idleAfterMilliseconds);
    connect(idleTimer_, &QTimer::timeout, this, [this] { setPhase(ScrollPhase::idle); });

    QScrollBar* bar = verticalScrollBar();
    bar->installEventFilter(this);
    connect(bar, &QScrollBar::sliderPressed, this, [this] {
        userScrolled();
        // Dragging lasts until the release, however long the pointer rests.
        idleTimer_->stop();
    });
    connect(bar, &QScrollBar::sliderReleased, this, [this] {
        idleTimer_->stop();
        setPhase(ScrollPhase::idle);
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { updateNearBottom(); });
    connect(bar, &QScrollBar::valueChanged, this, [this] { updateNearBottom(); });

    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
}

RecordListView::~RecordListView() {
    // The rows were made by the source; they go with the viewport, before the source could be gone.
    animation_->stop();
}

void RecordListView::setSource(Source* source) {
    for (const LiveRow& row : std::as_const(live_)) delete row.widget;
    live_.clear();
    qDeleteAll(pool_);
    pool_.clear();
    heights_.clear();
    measuredSum_ = 0;
    measuredCount_ = 0;
    source_ = source;
    reload();
}

void RecordListView::reload() {
    // The record at the top of the visible area stays where it is, whatever comes or goes above it.
    const int value = verticalScrollBar()->value();
    const int lead = leadingHeight();
    QUuid anchor;
    int anchorDelta = 0;
    if (!ids_.isEmpty() && value > lead) {
        const int index = firstRowAt(value - lead);
        anchor = ids_[index];
        anchorDelta = lead + offsets_[index] - value;
    }
    const int count = source_ ? source_->count() : 0;
    ids_.resize(count);
    positions_.clear();
    positions_.reserve(count);
    for (int i = 0; i < count; ++i) {
        ids_[i] = source_->id(i);
        if (!positions_.contains(ids_[i])) positions_.insert(ids_[i], i);
    }

    // Live rows follow their record to its new index; rows of records gone are released.
    for (auto it = live_.begin(); it != live_.end();) {
        LiveRow& row = it.value();
        if (!source_) {
            releaseRow(row.widget);
            it = live_.erase(it);
            continue;
        }
        if (row.index >= count || ids_[row.index] != it.key()) {
            const int found = positions_.value(it.key(), -1);
            if (found < 0) {
                releaseRow(row.widget);
                it = live_.erase(it);
                continue;
            }
            row.index = found;
        }
        source_->bindRow(row.widget, row.index);
        ++it;
    }
    // The records of earlier contents are not kept for ever.
    if (heights_.size() > 4 * std::max<qsizetype>(count, 1000)) {
        QHash<QUuid, QHash<int, int>> kept;
        measuredSum_ = 0;
        measuredCount_ = 0;
        for (const QUuid& id : std::as_const(ids_)) {
            const auto found = heights_.constFind(id);
            if (found == heights_.cend()) continue;
            kept.insert(id, found.value());
            for (int height : found.value()) {
                measuredSum_ += height;
                ++measuredCount_;
            }
        }
        heights_ = std::move(kept);
    }
    // Every live row is measured again: a changed record keeps its id.
    for (const LiveRow& row : std::as_const(live_)) storeHeight(ids_[row.index], measure(row.widget));
    recomputeOffsets();
    updateRange();
    const int anchorAt = anchor.isNull() ? -1 : positions_.value(anchor, -1);
    if (anchorAt >= 0) setValueProgrammatically(leadingHeight() + offsets_[anchorAt] - anchorDelta);
    relayout();
}

void RecordListView::reloadRow(const QUuid& id) {
    const auto live = live_.constFind(id);
    if (!source_ || live == live_.cend()) return;
    source_->bindRow(live->widget, live->index);
    const int value = verticalScrollBar()->value();
    const int lead = leadingHeight();
    // The row at the top of the visible area stays where it is when the changed row above it grows.
    const bool anchored = value > lead;
    const int anchor = anchored ? firstRowAt(value - lead) : 0;
    const int delta = anchored ? lead + offsets_[anchor] - value : 0;
    if (!storeHeight(id, measure(live->widget))) return;
    recomputeOffsets();
    updateRange();
    if (anchored) setValueProgrammatically(lead + offsets_[anchor] - delta);
    relayout();
}

void RecordListView::invalidateHeight(const QUuid& id) {
    const auto found = heights_.find(id);
    if (found == heights_.end()) return;
    for (int height : found.value()) {
        measuredSum_ -= height;
        --measuredCount_;
    }
    heights_.erase(found);
    scheduleLayout();
}

void RecordListView::adopt(QWidget* item) {
    const bool hiddenByCaller = item->testAttribute(Qt::WA_WState_ExplicitShowHide) && item->isHidden();
    item->setParent(viewport());
    // A child added to a shown parent stays hidden until shown; an item the caller hid stays hidden.
    if (!hiddenByCaller) item->show();
}

void RecordListView::addLeadingItem(QWidget* item) {
    adopt(item);
    item->installEventFilter(this);
    leading_.append(item);
    scheduleLayout();
}

void RecordListView::addTrailingItem(QWidget* item) {
    adopt(item);
    item->installEventFilter(this);
    trailing_.append(item);
    scheduleLayout();
}

bool RecordListView::scrollToId(const QUuid& id) {
    const int index = positions_.value(id, -1);
    if (index < 0) return false;
    animation_->stop();
    const auto centred = [this, index] {
        return leadingHeight() + offsets_[index] + rowHeight(index) / 2 - viewport()->height() / 2;
    };
    // Laying out around the target measures its neighbours, which can move it; then it is placed again.
    for (int pass = 0; pass < kLayoutPasses; ++pass) {
        const int target = centred();
        setValueProgrammatically(target);
        relayout();
        if (centred() == target) break;
    }
    return true;
}

void RecordListView::scrollToEnd(bool animated) {
    animation_->stop();
    if (!animated || animationMilliseconds_ <= 0) {
        for (int pass = 0; pass < kLayoutPasses; ++pass) {
            const int target = endValue();
            setValueProgrammatically(target);
            relayout();
            if (verticalScrollBar()->value() == endValue()) break;
        }
        return;
    }
    // The end may move while the rows on the way are measured, so every step aims at the current end.
    const int start = verticalScrollBar()->value();
    animation_->disconnect(this);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this, start](const QVariant& progress) {
        const double p = progress.toDouble();
        setValueProgrammatically(start + int(std::lround((endValue() - start) * p)));
    });
    connect(animation_, &QVariantAnimation::finished, this, [this] { scrollToEnd(false); });
    animation_->setDuration(animationMilliseconds_);
    animation_->start();
}

bool RecordListView::animating() const {
    return animation_->state() == QAbstractAnimation::Running;
}

QWidget* RecordListView::rowWidget(const QUuid& id) const {
    const auto found = live_.constFind(id);
    return found == live_.cend() ? nullptr : found.value().widget;
}

int RecordListView::contentHeight() const {
    return leadingHeight() + offsets_.back() + trailingHeight();
}

void RecordListView::layoutNow() {
    relayout();
}

bool RecordListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == verticalScrollBar()) {
        // A wheel on the list reaches the scroll bar too; it was counted (with its phase) on the list.
        const bool forwarded = event->type() == QEvent::Wheel && forwardingWheel_;
        if ((event->type() == QEvent::Wheel && !forwarded) || event->type() == QEvent::MouseButtonPress) {
            userScrolled();
        }
        return QAbstractScrollArea::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::LayoutRequest:
            scheduleLayout();
            break;
        default:
            break;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void RecordListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void RecordListView::scrollContentsBy(int, int) {
    if (!layingOut_) relayout();
}

bool RecordListView::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::Wheel: {
            const auto* wheel = static_cast<QWheelEvent*>(event);
            if (wheel->phase() == Qt::ScrollEnd) {
                idleTimer_->stop();
                setPhase(ScrollPhase::idle);
            } else {
                userScrolled();
            }
            forwardingWheel_ = true;
            const bool handled = QAbstractScrollArea::viewportEvent(event);
            forwardingWheel_ = false;
            return handled;
        }
        case QEvent::MouseButtonPress:
            userScrolled();
            break;
        case QEvent::KeyPress:
            if (isScrollingKey(static_cast<QKeyEvent*>(event)->key())) userScrolled();
            break;
        case QEvent::LayoutRequest:
            // A row or an item asked for another size: its content changed.
            for (const LiveRow& row : std::as_const(live_)) invalidateHeight(ids_[row.index]);
            scheduleLayout();
            break;
        default:
            break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void RecordListView::keyPressEvent(QKeyEvent* event) {
    if (isScrollingKey(event->key())) {
        userScrolled();
        if (event->key() == Qt::Key_Home || event->key() == Qt::Key_End) {
            verticalScrollBar()->triggerAction(event->key() == Qt::Key_Home
                                                   ? QAbstractSlider::SliderToMinimum
                                                   : QAbstractSlider::SliderToMaximum);
            event->accept();
            return;
        }
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void RecordListView::scheduleLayout() {
    if (layoutScheduled_) return;
    layoutScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            layoutScheduled_ = false;
            relayout();
        },
        Qt::QueuedConnection);
}

void RecordListView::relayout() {
    if (layingOut_) return;
    layingOut_ = true;
    if (viewport()->width() != width_) {
        // Heights are kept per width, so another width re-estimates every row: the row at the top of the
        // visible area keeps its place, as across a reload.
        const int value = verticalScrollBar()->value();
        const int lead = leadingHeight();
        const bool anchored = !ids_.isEmpty() && value > lead;
        const int anchor = anchored ? firstRowAt(value - lead) : 0;
        const int delta = anchored ? lead + offsets_[anchor] - value : 0;
        width_ = viewport()->width();
        recomputeOffsets();
        updateRange();
        if (anchored) setValueProgrammatically(leadingHeight() + offsets_[anchor] - delta);
    }
    for (int pass = 0; pass < kLayoutPasses; ++pass) {
        if (!placeRows()) break;
    }
    layingOut_ = false;
    updateNearBottom();
}

void RecordListView::recomputeOffsets() {
    const int count = int(ids_.size());
    offsets_.resize(count + 1);
    offsets_[0] = 0;
    const int estimate = estimatedHeight();
    for (int i = 0; i < count; ++i) {
        const int cached = cachedHeight(ids_[i]);
        offsets_[i + 1] = offsets_[i] + (cached >= 0 ? cached : estimate);
    }
}

int RecordListView::cachedHeight(const QUuid& id) const {
    const auto found = heights_.constFind(id);
    if (found == heights_.cend()) return -1;
    return found.value().value(width_, -1);
}

int RecordListView::estimatedHeight() const {
    return measuredCount_ > 0 ? int(measuredSum_ / measuredCount_) : kFirstEstimate;
}

int RecordListView::rowHeight(int index) const {
    return offsets_[index + 1] - offsets_[index];
}

int RecordListView::measure(QWidget* widget) const {
    const int width = std::max(width_, 1);
    int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
    if (height < 0) height = widget->minimumHeight();
    return std::clamp(height, widget->minimumHeight(), widget->maximumHeight());
}

int RecordListView::itemHeight(QWidget* item) const {
    return item->isHidden() ? 0 : measure(item);
}

int RecordListView::leadingHeight() const {
    int height = 0;
    for (QWidget* item : leading_) height += itemHeight(item);
    return height;
}

int RecordListView::trailingHeight() const {
    int height = 0;
    for (QWidget* item : trailing_) height += itemHeight(item);
    return height;
}

int RecordListView::firstRowAt(int y) const {
    const int count = int(ids_.size());
    if (count == 0) return 0;
    const auto after = std::upper_bound(offsets_.cbegin(), offsets_.cend(), y);
    return std::clamp(int(after - offsets_.cbegin()) - 1, 0, count - 1);
}

bool RecordListView::storeHeight(const QUuid& id, int height) {
    QHash<int, int>& byWidth = heights_[id];
    const auto found = byWidth.find(width_);
    if (found != byWidth.end()) {
        if (found.value() == height) return false;
        measuredSum_ += height - found.value();
        found.value() = height;
        return true;
    }
    byWidth.insert(width_, height);
    measuredSum_ += height;
    ++measuredCount_;
    return true;
}

QWidget* RecordListView::takeRowWidget() {
    if (!pool_.isEmpty()) return pool_.takeLast();
    ++created_;
    return source_->createRow(viewport());
}

void RecordListView::releaseRow(QWidget* widget) {
    widget->hide();
    pool_.append(widget);
}

bool RecordListView::placeRows() {
    QScrollBar* bar = verticalScrollBar();
    const int count = int(ids_.size());
    const int page = viewport()->height();
    const int lead = leadingHeight();
    const int value = bar->value();

    // The window: the visible area and one screen above and below, in row coordinates.
    const int top = value - page - lead;
    const int bottom = value + 2 * page - lead;
    int first = 0;
    int last = -1;
    if (count > 0 && bottom >= 0 && top < offsets_.back()) {
        first = firstRowAt(std::max(top, 0));
        last = firstRowAt(bottom);
    }

    QVector<bool> present(std::max(last - first + 1, 0), false);
    for (auto it = live_.begin(); it != live_.end();) {
        const int index = it.value().index;
        if (index < first || index > last) {
            releaseRow(it.value().widget);
            it = live_.erase(it);
            continue;
        }
        present[index - first] = true;
        ++it;
    }
    bool changed = false;
    for (int index = first; index <= last; ++index) {
        if (present[index - first]) continue;
        QWidget* widget = takeRowWidget();
        source_->bindRow(widget, index);
        live_.insert(ids_[index], LiveRow{index, widget});
        // A row entering the window is measured afresh: its record may have changed meanwhile.
        changed = storeHeight(ids_[index], measure(widget)) || changed;
    }
    for (const LiveRow& row : std::as_const(live_)) {
        if (cachedHeight(ids_[row.index]) < 0)
            changed = storeHeight(ids_[row.index], measure(row.widget)) || changed;
    }

    if (changed) {
        // Keep the row at the top of the visible area where it is while the heights above it change.
        const bool anchored = count > 0 && value > lead;
        const int anchor = anchored ? firstRowAt(value - lead) : 0;
        const int delta = anchored ? lead + offsets_[anchor] - value : 0;
        recomputeOffsets();
        updateRange();
        if (anchored) setValueProgrammatically(lead + offsets_[anchor] - delta);
        return true;
    }

    updateRange();
    if (bar->value() != value) return true;

    const int width = viewport()->width();
    int y = -value;
    for (QWidget* item : std::as_const(leading_)) {
        const int height = itemHeight(item);
        item->setGeometry(0, y, width, height);
        y += height;
    }
    for (const LiveRow& row : std::as_const(live_)) {
        row.widget->setGeometry(0, lead + offsets_[row.index] - value, width, rowHeight(row.index));
        row.widget->show();
    }
    y = lead + offsets_.back() - value;
    for (QWidget* item : std::as_const(trailing_)) {
        const int height = itemHeight(item);
        item->setGeometry(0, y, width, height);
        y += height;
    }
    return false;
}

void RecordListView::updateRange() {
    QScrollBar* bar = verticalScrollBar();
    const int page = viewport()->height();
    bar->setPageStep(std::max(page, 1));
    bar->setRange(0, std::max(0, contentHeight() - page));
}

void RecordListView::updateNearBottom() {
    const QScrollBar* bar = verticalScrollBar();
    const bool near = bar->maximum() - bar->value() < nearBottomDistance;
    if (near == nearBottom_) return;
    nearBottom_ = near;
    emit nearBottomChanged(near);
}

void RecordListView::setPhase(ScrollPhase phase) {
    if (phase == phase_) return;
    phase_ = phase;
    emit scrollPhaseChanged(phase);
}

void RecordListView::userScrolled() {
    animation_->stop();
    setPhase(ScrollPhase::interacting);
    idleTimer_->start();
}

void RecordListView::setValueProgrammatically(int value) {
    verticalScrollBar()->setValue(value);
}

int RecordListView::endValue() {
    return verticalScrollBar()->maximum();
}
