#include "App/SubtitleView.h"

#include "Model/AppModel.h"
#include "Views/IconButton.h"
#include "Views/Theme.h"
#include "ZuvuruvUdar/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QLabel* captionLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

}  // namespace

SubtitleView::SubtitleView(AppModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 14, 14, 24);
    auto* top = new QHBoxLayout;
    top->addStretch(1);
    close_ =
        new IconButton(QStringLiteral("xmark"), L10n::t(QStringLiteral("ui.01039f1c0a487a1b")), false, this);
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (model_) model_->toggleSubtitles();
    });
    top->addWidget(close_);
    layout->addLayout(top);
    layout->addStretch(1);
    source_ = captionLabel(this);
    translation_ = captionLabel(this);
    layout->addWidget(source_);
    layout->addWidget(translation_);
    layout->addStretch(1);
    connect(&model->captions(), &LiveCaptions::changed, this, &SubtitleView::render);
    connect(model, &AppModel::captionAppearanceRevisionChanged, this, &SubtitleView::render);
    connect(model, &AppModel::preferencesChanged, this, &SubtitleView::render);
    render();
}

QString SubtitleView::shownText() const {
    return source_->text() + QLatin1Char('\n') + translation_->text();
}

void SubtitleView::render() {
    if (!model_) return;
    const Preferences& preferences = model_->preferences();
    QColor colour = Qt::white;
    if (const auto& c = preferences.captionTextColor) {
        colour = QColor::fromRgbF(float(std::clamp(c->red, 0.0, 1.0)), float(std::clamp(c->green, 0.0, 1.0)),
                                  float(std::clamp(c->blue, 0.0, 1.0)));
    }
    const double size = preferences.captionFontSize;
    for (QLabel* label : {source_, translation_}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, label == source_ ? colour : Theme::withOpacity(colour, 0.8));
        label->setPalette(palette);
    }
    source_->setFont(Theme::font(size, QFont::DemiBold));
    translation_->setFont(Theme::font(size * 0.8));
    const std::optional<CaptionDraft> current = model_->captions().current();
    source_->setText(current ? current->source : QString());
    translation_->setText(current ? current->translation : QString());
}
