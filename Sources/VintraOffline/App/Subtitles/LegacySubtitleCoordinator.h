#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QTextDocument>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "App/Subtitles/LegacySubtitleTranscript.h"

class LegacySubtitleCell;
class LegacySubtitleTable;

// The table rendering of the subtitle list: the rows' data source, their measured texts (cached per line
// and re-measured only for a changed line, a new width, style or lecture), the reader's place kept across
// updates and resizes, and the follow-latest state, which stops when the reader scrolls more than 12 points
// away from the end and returns within 12 points, with a new lecture or when the owner's flag turns true.
// Every change reloads the whole list without animation and asks the subtitle surface for one repaint.
class LegacySubtitleCoordinator final : public QAbstractListModel {
    Q_OBJECT
  public:
    explicit LegacySubtitleCoordinator(QObject* parent = nullptr);
    ~LegacySubtitleCoordinator() override;

    // The hosted list; the coordinator owns it until it is placed in a layout.
    LegacySubtitleTable* table() const;

    // Receives the follow state, at most once per turn of the event loop, with its last value.
    std::function<void(bool)> onFollowingChanged;

    void update(const LegacySubtitleTranscript& configuration);
    // Ends all work: no publication, no follow test, no update from here on.
    void stop();

    // The placeholder row's id, one for the whole process.
    static QUuid emptyID();

    // The row's text and height, measured on first use; a row out of range has no text and height 1.
    struct Layout {
        std::shared_ptr<QTextDocument> text;
        double height = 1;
    };
    Layout layout(int row);
    QString rowText(int row);

    bool following() const { return following_; }
    const std::vector<SubtitleLine>& lines() const { return lines_; }
    double contentWidth() const { return contentWidth_; }
    // How many row texts were measured so far (cache misses).
    qint64 measurements() const { return measurements_; }
    // Widgets have whole-pixel widths; a fractional layout (a scaled screen, or a test) is given here.
    void setContentWidthSource(std::function<double()> source) { widthSource_ = std::move(source); }

    // The data source.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    struct Anchor {
        QUuid id;
        double offset = 0;
    };
    struct Entry {
        SubtitleLine line;
        std::shared_ptr<QTextDocument> text;
        double height = 1;
    };

    double availableWidth() const;
    double maximumOffset() const;
    std::optional<Anchor> readingAnchor() const;
    // `top` is the scroll position before the change, kept (clamped) when the anchor's line is gone.
    void restorePosition(const std::optional<Anchor>& anchor, double top);
    void scrollTo(double offset);
    void resize();
    void applyWidth(double width);
    void followTest();
    void startLiveScroll();
    void endLiveScroll();
    void publishFollowing();
    void invalidateViewport();
    std::shared_ptr<QTextDocument> measure(const SubtitleLine& line, double* height) const;

    QPointer<LegacySubtitleTable> table_;
    LegacySubtitleCell* cell_;
    std::optional<LegacySubtitleTranscript> configuration_;
    std::vector<SubtitleLine> lines_;
    QHash<QUuid, Entry> cache_;
    double contentWidth_ = 0;
    bool applying_ = false;
    bool stopped_ = false;
    bool notificationScheduled_ = false;
    bool lastInputFollow_ = true;
    bool following_ = true;
    qint64 measurements_ = 0;
    std::function<double()> widthSource_;
    std::vector<QMetaObject::Connection> observers_;
};
