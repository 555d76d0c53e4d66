#include "App/Subtitles/CaptionAppearancePopover.h"

#include "App/LiveViewKit.h"
#include "App/Subtitles/CaptionColourSwatch.h"
#include "App/Subtitles/CaptionSegmentButton.h"
#include "App/Subtitles/DismissibleCaptionColorWell.h"
#include "Model/AppModel.h"
#include "Model/CaptionAppearance.h"
#include "ViewKit/InterfaceLanguageEnvironment.h"
#include "ViewKit/QuickHelp.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

#include <QApplication>
#include <QColorDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kWidth = 320;
const QColor kBackground = QColor::fromRgbF(0.1f, 0.11f, 0.14f);
const QColor kTint = QColor::fromRgbF(0.34f, 0.53f, 1.0f);

QString t(const char* key) {
    return L10n::t(QString::fromLatin1(key));
}

// A label of the catalogue text of `key`, or an empty one for no key.
QLabel* label(const QString& key, QWidget* parent, double size = 13, QFont::Weight weight = QFont::Normal,
              QColor colour = QColor::fromRgbF(1, 1, 1, 0.7f)) {
    auto* made = new QLabel(parent);
    if (!key.isEmpty()) setKeyText(made, key);
    made->setTextFormat(Qt::PlainText);
    made->setFont(Theme::font(size, weight));
    QPalette palette = made->palette();
    palette.setColor(QPalette::WindowText, colour);
    made->setPalette(palette);
    return made;
}

QLabel* valueLabel(QWidget* parent) {
    QLabel* made = label(QString(), parent, 13, QFont::Normal, Qt::white);
    // Digits of one width, so the value does not jitter while the slider moves.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    made->setFont(font);
    return made;
}

QSlider* slider(int minimum, int maximum, const QString& accessibleNameKey, QWidget* parent) {
    auto* made = new QSlider(Qt::Horizontal, parent);
    made->setRange(minimum, maximum);
    made->setSingleStep(1);
    made->setPageStep(1);
    setKeyAccessibleName(made, accessibleNameKey);
    made->setStyleSheet(QStringLiteral("QSlider::groove:horizontal { height: 4px; background: rgba(255,255,255,40); "
                                       "border-radius: 2px; }"
                                       "QSlider::sub-page:horizontal { background: %1; border-radius: 2px; }"
                                       "QSlider::handle:horizontal { background: white; width: 16px; height: 16px; "
                                       "margin: -6px 0; border-radius: 8px; }")
                            .arg(kTint.name()));
    return made;
}

QWidget* section(QWidget* parent, int spacing, QVBoxLayout** layout) {
    auto* made = new QWidget(parent);
    *layout = new QVBoxLayout(made);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(spacing);
    return made;
}

}  // namespace

const std::array<CaptionAppearancePopover::Preset, 5>& CaptionAppearancePopover::presets() {
    static const std::array<Preset, 5> list{{{1.0, 1.0, 1.0, "ui.f56e7eff58bf730d"},
                                             {1.0, 0.85, 0.25, "ui.d451c07d739b3306"},
                                             {0.25, 0.82, 0.95, "ui.d76f2cfec9943354"},
                                             {1.0, 0.45, 0.8, "ui.dbd379b39f0d3537"},
                                             {0.45, 0.95, 0.6, "ui.30c83dc25b12c32c"}}};
    return list;
}

bool CaptionAppearancePopover::selectedColor(const std::optional<CaptionTextColor>& stored, double red,
                                             double green, double blue) {
    if (!stored) return false;
    return std::abs(stored->red - red) < 0.01 && std::abs(stored->green - green) < 0.01 &&
           std::abs(stored->blue - blue) < 0.01;
}

QString CaptionAppearancePopover::fontSizeLabel(double stored) {
    return captionFontSizeNumber(stored) + QStringLiteral("pt");
}

QString CaptionAppearancePopover::opacityLabel(std::optional<double> stored) {
    return QString::number(std::lround(effectiveCaptionOpacity(stored) * 100)) + u'%';
}

CaptionAppearancePopover::CaptionAppearancePopover(AppModel* model, QWidget* anchor)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), model_(model),
      anchor_(anchor) {
    setObjectName(QStringLiteral("caption-appearance"));
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedWidth(kWidth);
    if (anchor != nullptr) setLayoutDirection(anchor->layoutDirection());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);
    column->addWidget(label(QStringLiteral("ui.70355c0f241ae7bd"), this, 16, QFont::Bold, Qt::white));
    column->addWidget(fontSizeSection());
    column->addWidget(colourSection());
    column->addWidget(opacitySection());
    column->addWidget(contentSection());

    // A window of its own: it takes the interface language's direction and texts as every window does.
    InterfaceLanguageEnvironment::attach(this);
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this, [this] {
        retextTree(this);
        refresh();
    });
    connect(model_.data(), &AppModel::preferencesChanged, this, &CaptionAppearancePopover::refresh);
    connect(model_.data(), &AppModel::captionAppearanceRevisionChanged, this, &CaptionAppearancePopover::refresh);
    qApp->installEventFilter(this);
    refresh();
}

CaptionAppearancePopover::~CaptionAppearancePopover() {
    qApp->removeEventFilter(this);
}

QWidget* CaptionAppearancePopover::fontSizeSection() {
    QVBoxLayout* layout = nullptr;
    QWidget* made = section(this, 8, &layout);
    auto* row = new QHBoxLayout;
    row->addWidget(label(QStringLiteral("ui.0c30c37c6ead953b"), made));
    row->addStretch(1);
    fontSizeValue_ = valueLabel(made);
    row->addWidget(fontSizeValue_);
    layout->addLayout(row);
    fontSize_ = slider(12, 72, QStringLiteral("ui.0c30c37c6ead953b"), made);
    connect(fontSize_, &QSlider::valueChanged, this, [this](int value) {
        if (model_) model_->setCaptionFontSize(value);
    });
    layout->addWidget(fontSize_);
    return made;
}

QWidget* CaptionAppearancePopover::colourSection() {
    QVBoxLayout* layout = nullptr;
    QWidget* made = section(this, 10, &layout);
    layout->addWidget(label(QStringLiteral("ui.fcaea50f314c1baa"), made));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    for (size_t i = 0; i < presets().size(); ++i) {
        const Preset& preset = presets()[i];
        auto* swatch = new CaptionColourSwatch(
            QColor::fromRgbF(float(preset.red), float(preset.green), float(preset.blue)),
            L10n::t(QString::fromLatin1(preset.nameKey)), made);
        setKeyAccessibleName(swatch, QString::fromLatin1(preset.nameKey));
        setKeyHelp(swatch, QString::fromLatin1(preset.nameKey));
        connect(swatch, &QAbstractButton::clicked, this, [this, preset] {
            if (model_) model_->setCaptionTextColor(preset.red, preset.green, preset.blue);
        });
        swatches_[i] = swatch;
        row->addWidget(swatch);
    }
    well_ = new DismissibleCaptionColorWell(made);
    setKeyAccessibleName(well_, QStringLiteral("ui.781b07fdcb56b56a"));
    setKeyHelp(well_, QStringLiteral("ui.781b07fdcb56b56a"));
    well_->onChange = [this](const QColor& picked) {
        // Only a colour with an sRGB form is stored; alpha is dropped.
        const QColor rgb = picked.toRgb();
        if (!rgb.isValid() || !model_) return;
        model_->setCaptionTextColor(rgb.redF(), rgb.greenF(), rgb.blueF());
    };
    row->addWidget(well_);
    row->addStretch(1);
    layout->addLayout(row);
    return made;
}

QWidget* CaptionAppearancePopover::opacitySection() {
    QVBoxLayout* layout = nullptr;
    QWidget* made = section(this, 8, &layout);
    auto* row = new QHBoxLayout;
    row->addWidget(label(QStringLiteral("ui.3ddb0d9b8e99f902"), made));
    row->addStretch(1);
    opacityValue_ = valueLabel(made);
    row->addWidget(opacityValue_);
    layout->addLayout(row);
    opacity_ = slider(10, 100, QStringLiteral("ui.862f9f72347ade07"), made);
    connect(opacity_, &QSlider::valueChanged, this, [this](int value) {
        if (model_) model_->setCaptionBackgroundOpacity(value / 100.0);
    });
    layout->addWidget(opacity_);
    return made;
}

QWidget* CaptionAppearancePopover::contentSection() {
    QVBoxLayout* layout = nullptr;
    QWidget* made = section(this, 10, &layout);
    layout->addWidget(label(QStringLiteral("ui.de90186fc66371a8"), made));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    segments_ = new QButtonGroup(this);
    segments_->setExclusive(false);  // the look follows the model, not the click
    const std::pair<CaptionDisplayContent, const char*> choices[] = {
        {CaptionDisplayContent::bilingual, "ui.53a61f7cb4284467"},
        {CaptionDisplayContent::source, "ui.354b28c853334568"},
        {CaptionDisplayContent::translation, "ui.80461c2decc549dc"}};
    for (const auto& [content, key] : choices) {
        auto* segment = new CaptionSegmentButton(t(key), made);
        segment->setProperty("textKey", QString::fromLatin1(key));
        segments_->addButton(segment, int(content));
        row->addWidget(segment, 1);
    }
    // On every click, also of the chosen segment: the choice is then stored explicitly.
    connect(segments_, &QButtonGroup::idClicked, this, [this](int id) {
        if (model_) model_->setCaptionDisplayContent(CaptionDisplayContent(id));
    });
    layout->addLayout(row);
    return made;
}

CaptionSegmentButton* CaptionAppearancePopover::segment(CaptionDisplayContent content) const {
    return static_cast<CaptionSegmentButton*>(segments_->button(int(content)));
}

void CaptionAppearancePopover::refresh() {
    if (!model_) return;
    const Preferences& preferences = model_->preferences();
    fontSizeValue_->setText(fontSizeLabel(preferences.captionFontSize));
    {
        const QSignalBlocker quiet(fontSize_);
        fontSize_->setValue(int(std::lround(drawnCaptionFontSize(preferences.captionFontSize))));
    }
    const double opacity = effectiveCaptionOpacity(preferences.captionBackgroundOpacity);
    opacityValue_->setText(opacityLabel(preferences.captionBackgroundOpacity));
    {
        const QSignalBlocker quiet(opacity_);
        opacity_->setValue(int(std::lround(opacity * 100)));
    }
    for (size_t i = 0; i < presets().size(); ++i) {
        const Preset& preset = presets()[i];
        swatches_[i]->setRinged(selectedColor(preferences.captionTextColor, preset.red, preset.green, preset.blue));
    }
    const CaptionTextColor shown = preferences.captionTextColor.value_or(CaptionTextColor{1, 1, 1});
    const auto unit = [](double value) { return float(std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 1.0); };
    well_->setColor(QColor::fromRgbF(unit(shown.red), unit(shown.green), unit(shown.blue)));
    const CaptionDisplayContent content = preferences.captionDisplayContent.value_or(CaptionDisplayContent::bilingual);
    for (QAbstractButton* button : segments_->buttons()) {
        static_cast<CaptionSegmentButton*>(button)->setChosen(segments_->id(button) == int(content));
    }
}

void CaptionAppearancePopover::present() {
    adjustSize();
    if (anchor_) {
        const QPoint below = anchor_->mapToGlobal(QPoint(anchor_->width() / 2, anchor_->height() + 6));
        QRect frame(QPoint(below.x() - width() / 2, below.y()), size());
        if (QScreen* screen = anchor_->screen()) {
            const QRect area = screen->availableGeometry();
            frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - width() + 1)));
            frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - height() + 1)));
        }
        move(frame.topLeft());
    }
    show();
    raise();
    activateWindow();
}

void CaptionAppearancePopover::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        emit dismissed();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CaptionAppearancePopover::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress || !isVisible() || !watched->isWidgetType()) return false;
    auto* target = static_cast<QWidget*>(watched);
    const QWidget* window = target->window();
    // Presses in the popover, in the colour dialog and on the gear (which toggles the popover) keep it.
    if (window == this || window == DismissibleCaptionColorWell::sharedDialog()) return false;
    if (anchor_ && (target == anchor_ || anchor_->isAncestorOf(target))) return false;
    emit dismissed();
    return false;
}

void CaptionAppearancePopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
}
