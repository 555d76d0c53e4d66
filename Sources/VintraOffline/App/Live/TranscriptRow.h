#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "ZuvuruvUdar/InterfaceLanguage.h"
#include "ZuvuruvUdar/Transcript.h"

class AppModel;
class QMenu;
class QVBoxLayout;
class QHBoxLayout;

// One transcript record as a row of a transcript list: time stamp (a seek button outside the live page when
// the record sits in a recording) and play button, the text for the record's state (the live draft while
// pending, the failure with a retry button, or the selectable source and translation), the important mark
// and, outside compact mode, a copy button; a context menu with the same actions. Everything shown comes
// from the record and the model; every action is a model operation. The live page uses compact rows, the
// library full ones. The list gives each row its record and replaces it when the record changes.
class TranscriptRow final : public QWidget {
    Q_OBJECT
  public:
    TranscriptRow(const Transcript& record, AppModel* model, bool compact, QWidget* parent = nullptr);

    const Transcript& record() const { return record_; }
    void setRecord(const Transcript& record);
    bool compact() const { return compact_; }

    // Derived afresh from the record and the model.
    bool canSeekRecording() const;
    bool highlighted() const;

    // The context menu's items for the record as it is now; the caller owns the menu.
    QMenu* makeContextMenu(QWidget* parent);
    // Puts `text` on the clipboard (replacing what was there) and tells the user it was copied.
    void copy(const QString& text);
    // The record's source and translation, leaving out the empty ones, one per line.
    static QString copyText(const Transcript& record);
    // The failure text a failed record shows.
    static QString failureText(const Transcript& record);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Everything the row's look depends on; the row is rebuilt only when it changes.
    struct Look {
        Transcript record;
        bool canSeek = false;
        bool highlighted = false;
        bool playing = false;
        bool captureBusy = false;
        bool showTranslation = false;
        InterfaceLanguage language = InterfaceLanguage::system;
        bool operator==(const Look& other) const;
    };
    Look currentLook() const;
    void refresh();
    void rebuild();
    QWidget* buildTimeColumn();
    QWidget* buildTextColumn();
    QWidget* buildActionColumn();
    void addFailure(QVBoxLayout* column);
    void addTexts(QVBoxLayout* column);
    void seekIfAllowed();
    void act(void (AppModel::*operation)(const Transcript&));

    Transcript record_;
    QPointer<AppModel> model_;
    bool compact_;
    std::optional<Look> shown_;
    QHBoxLayout* columns_ = nullptr;
    QPoint pressAt_;
};
