#pragma once
// The live wing of captioning: the drafts, the realtime preview that fills their source text and the live
// translation that fills their translation. The capture's live events open, feed and close the drafts;
// settle() ends a draft once its record is recognised. GUI thread only.
//
// What the pipeline cannot know itself comes in explicitly: the capture's state with each batch of events,
// the addresses with configure(), and through the hooks the active lecture's languages and where its
// notices and the first heard text go. Either port may be missing; its work is then skipped.
#include <QByteArray>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Captions/LiveCaptions.h"
#include "Captions/LiveTranslationPort.h"
#include "Services/RealtimePreviewPort.h"
#include "ZuvuruvUdar/LectureLanguage.h"
#include "ZuvuruvUdar/LiveAudioEvent.h"

// The languages of the lecture being captured.
struct CaptionLanguages {
    LectureLanguage source = LectureLanguage::automatic;
    LectureLanguage target = LectureLanguage::automatic;
};

class LiveCaptionPipeline {
  public:
    struct Hooks {
        // The active lecture's languages; none while no lecture is active.
        std::function<std::optional<CaptionLanguages>()> languages;
        // A notice of the preview or the translation (user-facing text).
        std::function<void(const QString& message)> notice;
        // The preview reported text for a draft.
        std::function<void()> heard;
    };
    // What the capture side knows at the time of a batch of live events.
    struct Readiness {
        bool engineReady = false;      // without it no draft opens
        bool previewAddressed = false;  // the speech engine reported its realtime address
    };

    LiveCaptionPipeline(std::unique_ptr<RealtimePreviewPort> preview, std::unique_ptr<LiveTranslationPort> translation)
        : preview_(std::move(preview)), translation_(std::move(translation)) {}
    LiveCaptionPipeline(const LiveCaptionPipeline&) = delete;
    LiveCaptionPipeline& operator=(const LiveCaptionPipeline&) = delete;

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    LiveCaptions& captions() { return captions_; }
    const LiveCaptions& captions() const { return captions_; }
    LiveTranslationPort* translation() const { return translation_.get(); }
    bool hasPendingTranslation() const { return translation_ && translation_->hasPendingWork(); }

    void handle(const std::vector<LiveAudioEvent>& events, Readiness readiness);
    // Clears the drafts for a new capture and points the preview and the translation at the engines
    // (nothing more while `realtimeAddress` is empty); a refused address becomes a notice.
    void configure(const QString& realtimeAddress, const QByteArray& key, const QString& translationAddress);
    // The draft's record is recognised: its translation and draft end for good.
    void settle(const QUuid& id);
    // Drops the translation's and the preview's work in flight (the drafts stay).
    void reset();
    // Drops the preview's sessions only (the speech engine is gone).
    void resetPreview();

  private:
    void began(const QUuid& id, Readiness readiness, const std::optional<CaptionLanguages>& languages);
    void ended(const QUuid& id, bool keep);
    void previewText(const QUuid& id, const QString& text, bool final);
    void tellNotice(const QString& message) const;

    // Declared first so the drafts and hooks outlive the ports whose hooks refer to them.
    LiveCaptions captions_;
    Hooks hooks_;
    std::unique_ptr<RealtimePreviewPort> preview_;
    std::unique_ptr<LiveTranslationPort> translation_;
};
