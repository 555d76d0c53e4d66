#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>

class QWidget;
class QLabel;

// The colours of the hover-help panel. A screen sets them for a widget subtree with setQuickHelpAppearance;
// the default is the palette's window text on the window colour.
struct QuickHelpAppearance {
    QColor foreground;
    QColor background;

    static QuickHelpAppearance standard();
    bool operator==(const QuickHelpAppearance&) const = default;
};

void setQuickHelpAppearance(QWidget* subtree, const QuickHelpAppearance& appearance);
QuickHelpAppearance quickHelpAppearance(const QWidget* widget);

// Attaches hover help with `text` to a widget (or changes its text; an empty text means no help). The
// widget itself is not changed: no size, no hit area, no accessibility text.
void quickHelp(QWidget* widget, const QString& text);

// Starts a delayed call and returns a function that cancels it. Injected so the scheduler tests need no
// real time.
using QuickHelpDelay =
    std::function<std::function<void()>(std::chrono::milliseconds delay, std::function<void()> fire)>;

// Decides whose help is shown when. At most one anchor owns the help: entering another anchor hides the
// current help at once; a late exit of an anchor that no longer owns it changes nothing.
class QuickHelpScheduler {
  public:
    explicit QuickHelpScheduler(QuickHelpDelay delay);

    void enter(const QUuid& id, std::chrono::milliseconds delay, std::function<void()> show);
    void exit(const QUuid& id);
    void cancel();

    QUuid owner() const { return owner_; }
    bool waiting() const { return static_cast<bool>(cancelPending_); }
    std::function<void()> onHide = [] {};

  private:
    QuickHelpDelay delay_;
    QUuid owner_;
    std::function<void()> cancelPending_;
    // Stepped on every enter and cancel, so a delay that fires after being superseded does nothing even if
    // its cancellation raced with it.
    quint64 generation_ = 0;
};

// The per-widget tracker behind quickHelp(): follows the pointer entering and leaving the widget.
class QuickHelpTracker final : public QObject {
    Q_OBJECT
  public:
    QuickHelpTracker(QWidget* widget, QString text);
    // A control that goes away takes its help with it.
    ~QuickHelpTracker() override;

    QWidget* widget() const;
    const QUuid& identity() const { return identity_; }
    const QString& text() const { return text_; }
    void setText(const QString& text);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QUuid identity_ = QUuid::createUuid();
    QString text_;
};

// The one presenter of the process: its panel, its scheduler and the application-wide hiding rules (a
// click, a key, a scroll, a window moving, resizing, closing or being minimised, a menu opening or the
// application losing focus).
class QuickHelpPresenter final : public QObject {
    Q_OBJECT
  public:
    static QuickHelpPresenter& shared();

    void enter(QuickHelpTracker* tracker);
    void show(QuickHelpTracker* tracker);
    QuickHelpScheduler& scheduler() { return scheduler_; }
    QWidget* panel() const;
    QuickHelpTracker* anchor() const { return anchor_; }
    QString shownText() const;

    static constexpr std::chrono::milliseconds kDelay{300};

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QuickHelpPresenter();
    void hidePanel();

    QuickHelpScheduler scheduler_;
    QPointer<QWidget> panel_;
    QLabel* label_ = nullptr;
    QPointer<QuickHelpTracker> anchor_;
};
