#include "App/Subtitles/LegacySubtitleTable.h"

#include <QScrollBar>
#include <QWheelEvent>

LegacySubtitleTable::LegacySubtitleTable(QWidget* parent) : QListView(parent) {
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(false);
    setSpacing(0);
    setMouseTracking(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 60); border-radius: 4px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
}

double LegacySubtitleTable::rowWidth() const {
    // The scroll bar's room is always kept, so its showing or hiding never re-measures the rows.
    return double(width() - 2 * frameWidth() - verticalScrollBar()->sizeHint().width());
}

void LegacySubtitleTable::layoutNow() {
    doItemsLayout();
}

void LegacySubtitleTable::wheelEvent(QWheelEvent* event) {
    const bool was = userScrolling;
    userScrolling = true;
    QListView::wheelEvent(event);
    if (onUserScroll) onUserScroll();
    userScrolling = was;
}

void LegacySubtitleTable::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    if (onLayout) onLayout();
}
