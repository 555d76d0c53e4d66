// ctest-label: captions
#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <stdexcept>

#include "Captions/LiveCaptionPipeline.h"

namespace {

using Log = std::shared_ptr<QStringList>;

QString name(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).right(1);
}

class RecordingPreview final : public RealtimePreviewPort {
  public:
    explicit RecordingPreview(Log log) : log_(std::move(log)) {}
    void configure(const QString& address, const QByteArray&) override {
        if (address == u"refused") throw std::runtime_error("address refused");
        log_->append(QStringLiteral("preview.configure"));
    }
    void begin(const QUuid& id, LectureLanguage language) override {
        log_->append(QStringLiteral("preview.begin %1 %2").arg(name(id)).arg(static_cast<int>(language)));
    }
    void send(const QUuid& id, const QByteArray& pcm) override {
        log_->append(QStringLiteral("preview.send %1 %2").arg(name(id)).arg(pcm.size()));
    }
    void end(const QUuid& id, bool keep) override { log_->append(QStringLiteral("preview.end %1 %2").arg(name(id)).arg(keep)); }
    void cancel(const QUuid& id) override { log_->append(QStringLiteral("preview.cancel %1").arg(name(id))); }
    void reset() override { log_->append(QStringLiteral("preview.reset")); }
    void setOnText(std::function<void(const QUuid&, const QString&, bool)> hook) override { text = std::move(hook); }
    void setOnError(std::function<void(const QUuid&, const QString&)> hook) override { error = std::move(hook); }

    std::function<void(const QUuid&, const QString&, bool)> text;
    std::function<void(const QUuid&, const QString&)> error;

  private:
    Log log_;
};

class RecordingTranslation final : public LiveTranslationPort {
  public:
    explicit RecordingTranslation(Log log) : log_(std::move(log)) {}
    void setAuthorize(std::function<QCoro::Task<HookOutcome>()>) override {}
    bool hasPendingWork() const override { return false; }
    void reset() override { log_->append(QStringLiteral("translation.reset")); }
    void setAddress(const QString& address) override { log_->append(QStringLiteral("translation.address ") + address); }
    void update(const QUuid& id, const QString& text, LectureLanguage, LectureLanguage) override {
        log_->append(QStringLiteral("translation.update %1 %2").arg(name(id), text));
    }
    void close(const QUuid& id) override { log_->append(QStringLiteral("translation.close %1").arg(name(id))); }
    void settle(const QUuid& id) override { log_->append(QStringLiteral("translation.settle %1").arg(name(id))); }
    void setPaused(bool) override {}
    void setOnTranslation(std::function<void(const QUuid&, const QString&)> hook) override { translated = std::move(hook); }
    void setOnError(std::function<void(const QString&)> hook) override { error = std::move(hook); }

    std::function<void(const QUuid&, const QString&)> translated;
    std::function<void(const QString&)> error;

  private:
    Log log_;
};

QUuid id(int n) {
    return QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

struct Pipeline {
    Log log = std::make_shared<QStringList>();
    RecordingPreview* preview = nullptr;
    RecordingTranslation* translation = nullptr;
    QStringList notices;
    int heard = 0;
    std::optional<CaptionLanguages> languages = CaptionLanguages{LectureLanguage::English, LectureLanguage::German};
    std::unique_ptr<LiveCaptionPipeline> pipeline;

    Pipeline() {
        auto ownedPreview = std::make_unique<RecordingPreview>(log);
        auto ownedTranslation = std::make_unique<RecordingTranslation>(log);
        preview = ownedPreview.get();
        translation = ownedTranslation.get();
        pipeline = std::make_unique<LiveCaptionPipeline>(std::move(ownedPreview), std::move(ownedTranslation));
        pipeline->setHooks({[this] { return languages; }, [this](const QString& m) { notices << m; }, [this] { ++heard; }});
    }
};

TEST(LiveCaptionPipeline, LiveEventsOpenFeedAndEndDraftsAsTheCaptureAllows) {
    struct Case {
        const char* label;
        LiveCaptionPipeline::Readiness readiness;
        bool keep;
        QStringList calls;
        bool draftOpen;
    };
    const Case cases[] = {
        {"ready and addressed, kept", {true, true}, true,
         {"preview.begin 1 " + QString::number(static_cast<int>(LectureLanguage::English)), "preview.send 1 4",
          "translation.close 1", "preview.end 1 1"},
         true},
        {"ready and addressed, dropped", {true, true}, false,
         {"preview.begin 1 " + QString::number(static_cast<int>(LectureLanguage::English)), "preview.send 1 4",
          "translation.settle 1", "preview.cancel 1"},
         false},
        {"ready without a preview address", {true, false}, true, {"translation.close 1", "preview.end 1 1"}, true},
        // No draft opens, but the end still reaches the ports so nothing stays open.
        {"engine not ready", {false, true}, true, {"translation.close 1", "preview.end 1 1"}, false},
    };
    for (const Case& c : cases) {
        Pipeline p;
        p.pipeline->handle({LiveAudioEvent::began(id(1)), LiveAudioEvent::audio(id(1), QByteArray(4, 'x')),
                            LiveAudioEvent::ended(id(1), c.keep)},
                           c.readiness);
        EXPECT_EQ(*p.log, c.calls) << c.label;
        EXPECT_EQ(p.pipeline->captions().drafts().contains(id(1)), c.draftOpen) << c.label;
        if (c.draftOpen) {
            EXPECT_TRUE(p.pipeline->captions().drafts().value(id(1)).closed) << c.label;
        }
    }
}

TEST(LiveCaptionPipeline, ConfiguredPreviewTextFillsTheDraftAndFeedsTheTranslation) {
    Pipeline p;
    p.pipeline->configure(QStringLiteral("ws://127.0.0.1:9"), "key", QStringLiteral("http://127.0.0.1:8"));
    p.pipeline->handle({LiveAudioEvent::began(id(1))}, {true, true});
    ASSERT_TRUE(p.preview->text);
    p.preview->text(id(1), QStringLiteral("hello"), false);
    p.preview->text(id(1), QStringLiteral("hello there"), true);
    p.translation->translated(id(1), QStringLiteral("hallo"));
    EXPECT_EQ(p.pipeline->captions().drafts().value(id(1)).source, QStringLiteral("hello there"));
    EXPECT_EQ(p.pipeline->captions().drafts().value(id(1)).translation, QStringLiteral("hallo"));
    EXPECT_EQ(p.heard, 2);
    EXPECT_EQ(p.log->mid(p.log->size() - 3), (QStringList{"translation.update 1 hello",
                                                          "translation.update 1 hello there", "translation.close 1"}));
    EXPECT_TRUE(p.log->contains(QStringLiteral("translation.address http://127.0.0.1:8")));

    // Without an active lecture the text still fills the draft but is not translated.
    p.languages.reset();
    p.log->clear();
    p.preview->text(id(1), QStringLiteral("more"), false);
    EXPECT_EQ(p.pipeline->captions().drafts().value(id(1)).source, QStringLiteral("more"));
    EXPECT_TRUE(p.log->isEmpty());

    p.preview->error(id(1), QStringLiteral("preview broke"));
    p.translation->error(QStringLiteral("translation broke"));
    EXPECT_EQ(p.notices, (QStringList{"preview broke", "translation broke"}));

    p.pipeline->settle(id(1));
    EXPECT_FALSE(p.pipeline->captions().drafts().contains(id(1)));
}

TEST(LiveCaptionPipeline, ConfigureClearsDraftsAndARefusedAddressBecomesANotice) {
    Pipeline p;
    p.pipeline->handle({LiveAudioEvent::began(id(1))}, {true, false});
    p.pipeline->configure(QStringLiteral("refused"), "key", QStringLiteral("http://127.0.0.1:8"));
    EXPECT_TRUE(p.pipeline->captions().drafts().isEmpty());
    EXPECT_EQ(p.notices, QStringList{"address refused"});
    EXPECT_FALSE(p.preview->text);
    EXPECT_FALSE(p.translation->translated);

    p.pipeline->handle({LiveAudioEvent::began(id(2))}, {true, false});
    p.pipeline->configure(QString(), "key", QStringLiteral("http://127.0.0.1:8"));
    EXPECT_TRUE(p.pipeline->captions().drafts().isEmpty());
    EXPECT_FALSE(p.log->contains(QStringLiteral("preview.configure")));
}

}  // namespace
