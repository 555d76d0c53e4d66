#include "App/Live/CurrentUtteranceView.h"

#include "App/Live/LivePagePresenter.h"
#include "App/Live/TranscriptText.h"
#include "App/LiveViewKit.h"
#include "Model/AppModel.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

// The 5-pixel mint dot before the status.
class Dot final : public QWidget {
  public:
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(5, 5); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::mint());
        painter.drawEllipse(rect());
    }
};

}  // namespace

CurrentUtteranceView::CurrentUtteranceView(AppModel* model, QWidget* parent)
    : QWidget(parent), model_(model), pass_(this, [this] { sync(); }) {
    setObjectName(QStringLiteral("current-utterance"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    draft_ = new QWidget(this);
    auto* card = new QVBoxLayout(draft_);
    card->setContentsMargins(22, 22, 22, 22);
    card->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addWidget(new Dot(draft_));
    status_ = plainLabel(10, QFont::Medium, Theme::mint(), draft_);
    status_->setObjectName(QStringLiteral("current-utterance.status"));
    header->addWidget(status_);
    header->addStretch(1);
    hint_ = plainLabel(9, QFont::Normal, Theme::muted(), draft_);
    hint_->setObjectName(QStringLiteral("current-utterance.hint"));
    setKeyText(hint_, QStringLiteral("ui.1c542c366efb8f7a"));
    header->addWidget(hint_);
    card->addLayout(header);
    source_ = transcriptTextLabel(15, 7, Theme::ink(), draft_);
    source_->setObjectName(QStringLiteral("current-utterance.source"));
    card->addWidget(source_);
    translation_ = transcriptTextLabel(15, 7, Theme::accent(), draft_);
    translation_->setFont(Theme::font(15, QFont::Medium));
    translation_->setObjectName(QStringLiteral("current-utterance.translation"));
    card->addWidget(translation_);
    waiting_ = plainLabel(11, QFont::Normal, Theme::muted(), draft_);
    waiting_->setObjectName(QStringLiteral("current-utterance.waiting"));
    setKeyText(waiting_, QStringLiteral("ui.7a5f45ee22fdcfe6"));
    card->addWidget(waiting_);
    stack->addWidget(draft_);

    placeholder_ = new QWidget(this);
    placeholder_->setObjectName(QStringLiteral("current-utterance.listening"));
    auto* row = new QHBoxLayout(placeholder_);
    row->setContentsMargins(22, 22, 22, 22);
    auto* busy = busyBar(QSize(28, 6), placeholder_);
    row->addWidget(busy);
    listening_ = plainLabel(11, QFont::Normal, Theme::muted(), placeholder_);
    row->addWidget(listening_);
    row->addStretch(1);
    stack->addWidget(placeholder_);

    const auto watch = [this](auto signal) {
        connect(model_.data(), signal, this, [this] { pass_.request(); });
    };
    watch(&AppModel::libraryChanged);
    watch(&AppModel::recordChanged);  // the pending count, and whether the draft's record is listed
    watch(&AppModel::listeningChanged);
    watch(&AppModel::demonstratingChanged);
    connect(&model->captions(), &LiveCaptions::changed, this, [this] { pass_.request(); });
    sync();
}

void CurrentUtteranceView::sync() {
    if (!model_) return;
    const std::optional<Lecture> selected = model_->selected();
    const std::optional<CaptionDraft> draft = model_->captions().current();
    const CurrentUtteranceState state =
        currentUtteranceState(draft, selected ? &*selected : nullptr, model_->listening(),
                              model_->pendingCount(), model_->demonstrating());
    card_ = state.content == UtteranceContent::draft;
    draft_->setVisible(card_);
    placeholder_->setVisible(state.content == UtteranceContent::listeningPlaceholder);
    setVisible(state.content != UtteranceContent::nothing);
    if (state.content == UtteranceContent::listeningPlaceholder) {
        setKeyText(listening_, QStringLiteral("ui.d108adacc1244661"));
    }
    if (!card_) return;

    setKeyText(status_, state.statusKey);
    hint_->setVisible(state.showsHint);
    if (state.sourcePlaceholder) {
        source_->setProperty("textKey", QStringLiteral("ui.5770b97a87165184"));
        setTranscriptText(source_, L10n::t(QStringLiteral("ui.5770b97a87165184")));
        setTextColour(source_, Theme::muted());
    } else {
        source_->setProperty("textKey", QVariant());
        setTranscriptText(source_, draft->source);
        setTextColour(source_, Theme::ink());
    }
    translation_->setVisible(state.translation == UtteranceTranslation::text);
    if (state.translation == UtteranceTranslation::text) setTranscriptText(translation_, draft->translation);
    waiting_->setVisible(state.translation == UtteranceTranslation::waiting);
}

void CurrentUtteranceView::paintEvent(QPaintEvent*) {
    if (!card_) return;
    QPainter painter(this);
    painter.fillRect(rect(), Theme::withOpacity(Theme::soft(), 0.35));
    // The accent bar stands on the leading edge, which is the right one in a right-to-left layout.
    const int x = layoutDirection() == Qt::RightToLeft ? width() - 2 : 0;
    painter.fillRect(QRect(x, 0, 2, height()), Theme::withOpacity(Theme::accent(), 0.5));
}
