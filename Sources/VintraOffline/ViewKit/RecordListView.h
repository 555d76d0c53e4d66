#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QUuid>
#include <QVector>

class QTimer;
class QVariantAnimation;

// A vertical list of many records that keeps widgets only for the rows near the visible area.
//
// The rows come from a `Source`: how many there are, the id of each, and how to make and fill a row
// widget. Row widgets exist only for the rows inside the visible area plus one screen above and below;
// a row leaving that window goes back to a pool and is filled again for the next row that enters it.
// Each row's measured height is kept per record id and viewport width, so the content height is known
// without a widget per row; rows never measured count with the mean of the measured ones.
//
// After the rows come fixed leading and trailing widgets (an empty state before the rows, the current
// caption and an end anchor after them), laid out with their own size hints.
//
// The list tells its owner whether its end is near (less than 65 pixels below the visible area) and
// whether the user is scrolling by hand: a wheel, a press or a scrolling key on the list, or a press on
// the scroll bar, make the phase `interacting`; releasing the scroll bar, the end of a wheel gesture or
// 200 ms without further hand scrolling make it `idle` again. Scrolls made by the program never count.
class RecordListView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    class Source {
      public:
        virtual ~Source() = default;
        virtual int count() const = 0;
        virtual QUuid id(int index) const = 0;
        // A fresh row widget, parented to `parent`; it is filled by bindRow before it is shown.
        virtual QWidget* createRow(QWidget* parent) = 0;
        // Fills `row` (made by createRow, possibly showing another record before) with record `index`.
        virtual void bindRow(QWidget* row, int index) = 0;
    };

    enum class ScrollPhase { idle, interacting };

    static constexpr int nearBottomDistance = 65;
    static constexpr int idleAfterMilliseconds = 200;

    explicit RecordListView(QWidget* parent = nullptr);
    ~RecordListView() override;

    // The source is not owned; it must outlive the list or be replaced first.
    void setSource(Source* source);
    // Reads the source again (records added, removed or changed): cached heights of ids still present
    // are kept, every live row is filled again and measured.
    void reload();
    // Forgets the measured heights of one record, for a record whose content changed.
    void invalidateHeight(const QUuid& id);
    // One record changed in place (same id, same index): its live row, if any, is filled again and
    // measured; the other rows are left alone. A row outside the window is filled when it enters it.
    void reloadRow(const QUuid& id);

    // Fixed widgets before and after the rows; the list takes ownership. Hidden ones take no room.
    void addLeadingItem(QWidget* item);
    void addTrailingItem(QWidget* item);

    // Puts the record with this id in the middle of the visible area (as far as the content allows).
    // Returns false when no record has that id.
    bool scrollToId(const QUuid& id);
    // A record with this id is in the list (as of the last reload); constant time.
    bool contains(const QUuid& id) const { return positions_.contains(id); }
    // Scrolls so that the end of the content is the bottom edge of the visible area; `animated` runs an
    // ease-out animation of `animationMilliseconds` that lands exactly on the end.
    void scrollToEnd(bool animated = false);
    void setAnimationMilliseconds(int milliseconds) { animationMilliseconds_ = milliseconds; }
    bool animating() const;

    bool nearBottom() const { return nearBottom_; }
    ScrollPhase scrollPhase() const { return phase_; }

    // Test and benchmark probes.
    int liveRowCount() const { return int(live_.size()); }
    int pooledRowCount() const { return int(pool_.size()); }
    int createdRowCount() const { return created_; }
    QWidget* rowWidget(const QUuid& id) const;
    int contentHeight() const;
    // Lays the list out now instead of on the next pass of the event loop.
    void layoutNow();

  signals:
    void nearBottomChanged(bool nearBottom);
    void scrollPhaseChanged(RecordListView::ScrollPhase phase);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    struct LiveRow {
        int index;
        QWidget* widget;
    };

    void adopt(QWidget* item);
    void scheduleLayout();
    void relayout();
    void recomputeOffsets();
    int cachedHeight(const QUuid& id) const;
    int estimatedHeight() const;
    int rowHeight(int index) const;
    int measure(QWidget* widget) const;
    int itemHeight(QWidget* item) const;
    int leadingHeight() const;
    int trailingHeight() const;
    int firstRowAt(int y) const;
    bool storeHeight(const QUuid& id, int height);
    QWidget* takeRowWidget();
    void releaseRow(QWidget* widget);
    bool measureRange(int first, int last);
    bool placeRows();
    void updateRange();
    void updateNearBottom();
    void setPhase(ScrollPhase phase);
    void userScrolled();
    void setValueProgrammatically(int value);
    int endValue();

    Source* source_ = nullptr;
    QVector<QUuid> ids_;
    QHash<QUuid, int> positions_;  // id -> index of its first row, so finding a record walks no list
    QHash<QUuid, QHash<int, int>> heights_;  // id -> width -> height
    qint64 measuredSum_ = 0;
    int measuredCount_ = 0;
    QVector<int> offsets_;  // offsets_[i]: top of row i below the leading items; back(): all rows
    QHash<QUuid, LiveRow> live_;
    QList<QWidget*> pool_;
    QList<QWidget*> leading_;
    QList<QWidget*> trailing_;
    int created_ = 0;
    int width_ = -1;
    bool layoutScheduled_ = false;
    bool layingOut_ = false;
    bool forwardingWheel_ = false;
    bool nearBottom_ = true;
    ScrollPhase phase_ = ScrollPhase::idle;
    QTimer* idleTimer_ = nullptr;
    QVariantAnimation* animation_ = nullptr;
    int animationMilliseconds_ = 180;
};
