#include "Captions/LiveCaptionPipeline.h"

#include <exception>
#include <variant>

#include "ZuvuruvUdar/ModelDisplayPrivacy.h"

namespace {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

void LiveCaptionPipeline::handle(const std::vector<LiveAudioEvent>& events, Readiness readiness) {
    const std::optional<CaptionLanguages> languages = hooks_.languages ? hooks_.languages() : std::nullopt;
    for (const LiveAudioEvent& event : events) {
        std::visit(Overloaded{
                       [&](const LiveAudioEvent::Began& begin) { began(begin.id, readiness, languages); },
                       [&](const LiveAudioEvent::Audio& audio) {
                           if (!readiness.engineReady || !preview_ || !readiness.previewAddressed) return;
                           preview_->send(audio.id, audio.pcm16le);
                       },
                       // Always applied, so no draft stays open for good.
                       [&](const LiveAudioEvent::Ended& end) { ended(end.id, end.keep); },
                   },
                   event.value);
    }
}

void LiveCaptionPipeline::began(const QUuid& id, Readiness readiness,
                                const std::optional<CaptionLanguages>& languages) {
    // Without a ready runtime no draft opens; its end is then a no-op.
    if (!readiness.engineReady) return;
    captions_.begin(id);
    if (preview_ && readiness.previewAddressed)
        preview_->begin(id, languages ? languages->source : LectureLanguage::automatic);
}

void LiveCaptionPipeline::ended(const QUuid& id, bool keep) {
    if (keep) {
        captions_.close(id);
        if (translation_) translation_->close(id);
        if (preview_) preview_->end(id, true);
    } else {
        captions_.settle(id);
        if (translation_) translation_->settle(id);
        if (preview_) preview_->cancel(id);
    }
}

void LiveCaptionPipeline::configure(const QString& realtimeAddress, const QByteArray& key,
                                    const QString& translationAddress) {
    captions_.reset();
    if (!preview_ || realtimeAddress.isEmpty()) return;
    try {
        preview_->configure(realtimeAddress, key);
    } catch (const std::exception& error) {
        tellNotice(ModelDisplayPrivacy::error(error));
        return;
    }
    // The ports live as long as the pipeline, so their hooks may refer to it.
    if (translation_) {
        translation_->setAddress(translationAddress);
        translation_->setOnTranslation([this](const QUuid& id, const QString& text) { captions_.translation(text, id); });
        translation_->setOnError([this](const QString& message) { tellNotice(message); });
    }
    preview_->setOnError([this](const QUuid&, const QString& message) { tellNotice(message); });
    preview_->setOnText([this](const QUuid& id, const QString& text, bool final) { previewText(id, text, final); });
}

void LiveCaptionPipeline::previewText(const QUuid& id, const QString& text, bool final) {
    if (hooks_.heard) hooks_.heard();
    captions_.source(text, id);
    const std::optional<CaptionLanguages> languages = hooks_.languages ? hooks_.languages() : std::nullopt;
    if (!translation_ || !languages) return;
    translation_->update(id, text, languages->source, languages->target);
    if (final) translation_->close(id);
}

void LiveCaptionPipeline::settle(const QUuid& id) {
    if (translation_) translation_->settle(id);
    captions_.settle(id);
}

void LiveCaptionPipeline::reset() {
    if (translation_) translation_->reset();
    if (preview_) preview_->reset();
}

void LiveCaptionPipeline::resetPreview() {
    if (preview_) preview_->reset();
}

void LiveCaptionPipeline::tellNotice(const QString& message) const {
    if (hooks_.notice) hooks_.notice(message);
}
