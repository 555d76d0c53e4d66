#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

#include <QLabel>
class QAbstractButton;
class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QProgressBar;

// Small pieces the app's pages share: plain-text labels that remember their catalogue key, symbol
// images that remember their name, and a symbol beside a text.

inline const QColor kSystemOrange = QColor(255, 149, 0);
inline const QColor kSystemRed = QColor(255, 59, 48);

// A plain-text label in the interface font.
QLabel* plainLabel(double size, QFont::Weight weight, const QColor& colour, QWidget* parent);
QLabel* plainLabel(const QFont& font, const QColor& colour, QWidget* parent);
void setLabelColour(QWidget* label, const QColor& colour);
// Shows the catalogue text of `key` and records the key in the `textKey` property.
void setKeyText(QLabel* label, const QString& key, const QStringList& arguments = {});
void setKeyText(QAbstractButton* button, const QString& key, const QStringList& arguments = {});
// The item role that holds a combo box item's catalogue key, which retextTree shows again.
inline constexpr int kItemTextKeyRole = Qt::UserRole + 64;
// Adds an item showing the catalogue text of `key`, with `data` as its user data.
void addKeyItem(QComboBox* box, const QString& key, const QVariant& data);
// A plain-text label showing the catalogue text of `key`.
QLabel* keyLabel(const QString& key, double size, QFont::Weight weight, const QColor& colour,
                 QWidget* parent);
// Show the catalogue text of `key` as a widget's hover help (an icon button's help or quick help), its
// tooltip, its accessible name or an entry's placeholder, and record the key for retextTree.
void setKeyHelp(QWidget* widget, const QString& key, const QStringList& arguments = {});
void setKeyToolTip(QWidget* widget, const QString& key);
void setKeyAccessibleName(QWidget* widget, const QString& key);
void setKeyPlaceholder(QLineEdit* entry, const QString& key);
// Shows every catalogue text under `root` (and of `root` itself) again in the current interface
// language: labels, symbol labels and text buttons that carry a `textKey` (with their
// `textArguments`), empty states with their `detailKey`, keyed combo box items, and the help, tooltips,
// accessible names and placeholders recorded above.
void retextTree(QWidget* root);
// Shows a symbol tinted in `colour`, `size` pixels square, and records its name in `symbol`.
QLabel* symbolLabel(const QString& symbol, const QColor& colour, int size, QWidget* parent);
void setSymbol(QLabel* label, const QString& symbol, const QColor& colour, int size);
// A horizontal line or rule of the theme's line colour.
QWidget* ruleWidget(Qt::Orientation orientation, QWidget* parent, const QColor& colour);
// A busy indicator of `size`: a progress bar with no known progress and no text.
QProgressBar* busyBar(QSize size, QWidget* parent);

// A symbol and a text side by side, in one colour: the label form of the design.
class SymbolText : public QWidget {
    Q_OBJECT
  public:
    SymbolText(const QString& symbol, double size, QFont::Weight weight, const QColor& colour,
               QWidget* parent);
    void setSymbol(const QString& symbol);
    void setKey(const QString& key, const QStringList& arguments = {});
    // A text that is not a catalogue entry (already localised), shown as plain text.
    void setText(const QString& text);
    void setColour(const QColor& colour);
    QLabel* text() const { return text_; }
    QLabel* icon() const { return icon_; }

  private:
    QLabel* icon_;
    QLabel* text_;
    QString symbol_;
    QColor colour_;
    int symbolSize_;
};

// Runs a view's sync once on the next pass of the event loop, however often it is asked in this one.
class SyncOncePerPass {
  public:
    SyncOncePerPass(QObject* owner, std::function<void()> sync) : owner_(owner), sync_(std::move(sync)) {}
    void request();

  private:
    QObject* owner_;
    std::function<void()> sync_;
    bool pending_ = false;
};

// A one-line plain-text label that shows as much of its text as fits, ending in an ellipsis; it asks for
// no width of its own, so its layout decides.
class ElidedLabel : public QLabel {
    Q_OBJECT
  public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void elide();
    QString full_;
};
