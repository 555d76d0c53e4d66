#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>

#include <functional>

class QColorDialog;

// The custom-colour control of the caption appearance popover: a small well showing the bound colour. A
// click opens the one shared colour dialog (no alpha, reporting continuously), and every colour picked
// there is written back at once. The dialog does not linger: it closes on any press outside its own
// windows in this application (the press still arrives), when the application turns inactive (Wayland
// reports no clicks in other applications), and when the well goes away. It is hidden only while this well
// is the one that opened it.
class DismissibleCaptionColorWell final : public QAbstractButton {
    Q_OBJECT
  public:
    explicit DismissibleCaptionColorWell(QWidget* parent = nullptr);
    ~DismissibleCaptionColorWell() override;

    // The bound colour: shown by the well, read on every update.
    void setColor(const QColor& colour);
    const QColor& color() const { return colour_; }
    // Receives each colour the dialog delivers while this well owns it.
    std::function<void(const QColor&)> onChange;

    // Opens the dialog for this well and starts watching for the presses that close it.
    void activate();
    bool isActive() const;
    // The dialog every well shares, made on first use.
    static QColorDialog* sharedDialog();
    // Watchers installed right now, over all wells.
    static int installedWatchers();

    QSize sizeHint() const override { return QSize(27, 25); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void watch();
    void closeDialog();
    void removeWatchers();

    QColor colour_ = Qt::white;
    bool watching_ = false;
    QMetaObject::Connection stateWatch_;
    QMetaObject::Connection colourFlow_;
};
