#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

// The text of one utterance being spoken now, before its segment is recognised and stored.
struct CaptionDraft {
    QUuid id;
    QString source;
    QString translation;
    bool closed = false;

    bool operator==(const CaptionDraft&) const = default;
};

// The live caption drafts: opened when an utterance begins, filled by the realtime engine and the live
// translation, closed when its audio ended, settled (gone for good) once its record is recognised.
// GUI thread only. Every operation that changes the drafts steps `revision` and emits changed().
class LiveCaptions : public QObject {
    Q_OBJECT
  public:
    static constexpr int maxDrafts = 8;
    static constexpr int maxSettled = 128;

    explicit LiveCaptions(QObject* parent = nullptr) : QObject(parent) {}

    void begin(const QUuid& id);
    void source(const QString& text, const QUuid& id);
    void translation(const QString& text, const QUuid& id);
    void close(const QUuid& id);
    void settle(const QUuid& id);
    void reset();

    const QHash<QUuid, CaptionDraft>& drafts() const { return drafts_; }
    std::optional<QUuid> currentID() const { return currentID_; }
    qint64 revision() const { return revision_; }
    const std::vector<QUuid>& orderedIDs() const { return orderedIDs_; }
    std::optional<CaptionDraft> current() const;
    // The open drafts in the order they began.
    std::vector<CaptionDraft> orderedDrafts() const;

  signals:
    void changed();

  private:
    bool isSettled(const QUuid& id) const;
    void removeOrdered(const QUuid& id);
    void step();

    QHash<QUuid, CaptionDraft> drafts_;
    std::optional<QUuid> currentID_;
    qint64 revision_ = 0;
    std::vector<QUuid> settled_;
    std::vector<QUuid> orderedIDs_;
};
