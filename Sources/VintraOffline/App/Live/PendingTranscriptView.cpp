#include "App/Live/PendingTranscriptView.h"

#include "App/Live/TranscriptText.h"
#include "App/LiveViewKit.h"
#include "Captions/LiveCaptions.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

PendingTranscriptView::PendingTranscriptView(const QUuid& recordID, LiveCaptions* captions, QWidget* parent)
    : QWidget(parent), recordID_(recordID), captions_(captions) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 5, 0, 5);
    column->setSpacing(10);
    source_ = transcriptTextLabel(13, 5, Theme::ink(), this);
    source_->setObjectName(QStringLiteral("draftSource"));
    translation_ = transcriptTextLabel(13, 5, Theme::accent(), this);
    translation_->setObjectName(QStringLiteral("draftTranslation"));
    for (QLabel* label : {source_, translation_}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(label);
    }

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    busy_ = busyBar(QSize(24, 6), this);
    status_ = new QLabel(L10n::t(QStringLiteral("ui.d0a9f887172b1d73")), this);
    status_->setObjectName(QStringLiteral("pendingStatus"));
    status_->setTextFormat(Qt::PlainText);
    status_->setFont(Theme::font(10));
    setTextColour(status_, Theme::muted());
    statusRow->addWidget(busy_, 0, Qt::AlignVCenter);
    statusRow->addWidget(status_, 0, Qt::AlignVCenter);
    statusRow->addStretch(1);
    column->addLayout(statusRow);

    if (captions_) connect(captions_, &LiveCaptions::changed, this, &PendingTranscriptView::render);
    render();
}

QString PendingTranscriptView::shownSource() const {
    return source_->isHidden() ? QString() : plainTextOf(source_);
}

QString PendingTranscriptView::shownTranslation() const {
    return translation_->isHidden() ? QString() : plainTextOf(translation_);
}

void PendingTranscriptView::render() {
    QString source;
    QString translation;
    if (captions_) {
        const auto found = captions_->drafts().constFind(recordID_);
        // A draft is shown only once it has source text; a translation alone waits for it.
        if (found != captions_->drafts().cend() && !found->source.isEmpty()) {
            source = found->source;
            translation = found->translation;
        }
    }
    setTranscriptText(source_, source);
    setTranscriptText(translation_, translation);
    source_->setVisible(!source.isEmpty());
    translation_->setVisible(!translation.isEmpty());
}
