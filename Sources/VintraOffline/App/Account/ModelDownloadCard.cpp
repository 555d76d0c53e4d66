#include "App/Account/ModelDownloadCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "App/Account/AccountSheetLook.h"
#include "App/Account/ModelDownloadFigures.h"
#include "App/LiveViewKit.h"
#include "Model/CommerceModel.h"
#include "ViewKit/StoredTextShown.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

// The interface font's digits are of one width, so the figures change in place.
QFont figureFont() {
    return Theme::font(11);
}

}  // namespace

ModelDownloadCard::ModelDownloadCard(CommerceModel* commerce, QWidget* parent)
    : CardFrame(22, parent), commerce_(commerce) {
    setObjectName(QStringLiteral("account.models.card"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    title_ = plainLabel(14, QFont::DemiBold, Theme::ink(), content);
    title_->setObjectName(QStringLiteral("account.models.title"));
    header->addWidget(title_);
    header->addStretch(1);
    check_ = symbolLabel(QStringLiteral("checkmark.circle.fill"), Theme::mint(), 16, content);
    check_->setObjectName(QStringLiteral("account.models.ready"));
    header->addWidget(check_);
    column->addLayout(header);

    bar_ = new QProgressBar(content);
    bar_->setObjectName(QStringLiteral("account.models.bar"));
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    QPalette palette = bar_->palette();
    palette.setColor(QPalette::Highlight, Theme::accent());
    bar_->setPalette(palette);
    column->addWidget(bar_);
    step_ = plainLabel(10, QFont::Normal, Theme::muted(), content);
    step_->setObjectName(QStringLiteral("account.models.step"));
    step_->setWordWrap(true);
    step_->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    step_->setFixedHeight(28);
    column->addWidget(step_);

    figures_ = new QWidget(content);
    figures_->setObjectName(QStringLiteral("account.models.figures"));
    auto* row = new QHBoxLayout(figures_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    bytes_ = plainLabel(figureFont(), Theme::muted(), figures_);
    bytes_->setObjectName(QStringLiteral("account.models.bytes"));
    row->addWidget(bytes_, 1);
    speed_ = plainLabel(figureFont(), Theme::muted(), figures_);
    speed_->setObjectName(QStringLiteral("account.models.speed"));
    speed_->setFixedWidth(100);
    speed_->setAlignment(Qt::AlignRight | Qt::AlignVCenter | Qt::AlignAbsolute);
    row->addWidget(speed_);
    percent_ = plainLabel(figureFont(), Theme::muted(), figures_);
    percent_->setObjectName(QStringLiteral("account.models.percent"));
    percent_->setFixedWidth(40);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter | Qt::AlignAbsolute);
    row->addWidget(percent_);
    column->addWidget(figures_);

    action_ = AccountSheetLook::primaryButton(QStringLiteral("ui.d4b28c35720e327b"),
                                              QStringLiteral("account.models.action"), content);
    action_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(action_, &QPushButton::clicked, this, &ModelDownloadCard::act);
    column->addWidget(action_);
    footnote_ = keyLabel(QStringLiteral("ui.a070cf681376335e"), 10, QFont::Normal, Theme::muted(), content);
    footnote_->setWordWrap(true);
    column->addWidget(footnote_);
    setContent(content);

    connect(commerce, &CommerceModel::progressChanged, this, &ModelDownloadCard::sync);
    connect(commerce, &CommercePort::downloadingChanged, this, &ModelDownloadCard::sync);
    connect(commerce, &CommerceModel::modelsReadyChanged, this, &ModelDownloadCard::sync);
    connect(commerce, &CommerceModel::busyChanged, this, &ModelDownloadCard::sync);
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this, [this] {
        retextTree(this);
        sync();
    });
    sync();
}

void ModelDownloadCard::sync() {
    if (!commerce_) return;
    using namespace ModelDownloadFigures;
    const ModelInstallProgress& progress = commerce_->progress();
    const CardState state =
        cardState(commerce_->modelsReady(), commerce_->downloading(), commerce_->busy(),
                  commerce_->physicalMemory() >= CommerceModel::minimumMemoryBytes, progress);
    setKeyText(title_, state.titleKey);
    check_->setVisible(state.checkMark);
    bar_->setVisible(state.progressSection);
    step_->setVisible(state.progressSection);
    bar_->setValue(int(std::lround(fraction(progress.received, progress.total) * 1000)));
    step_->setText(storedTextShown(progress.stage));
    figures_->setVisible(state.figures);
    bytes_->setText(bytes(progress.received) + QStringLiteral(" / ") + bytes(progress.total));
    speed_->setText(speed(progress.bytesPerSecond));
    percent_->setText(ModelDownloadFigures::percentText(progress.received, progress.total));
    action_->setText(L10n::t(state.actionKey));
    action_->setProperty("textKey", state.actionKey);
    action_->setProperty("symbol", state.actionSymbol);
    action_->setEnabled(state.actionEnabled);
}

void ModelDownloadCard::act() {
    if (!commerce_) return;
    if (commerce_->downloading()) {
        commerce_->cancel();
    } else {
        commerce_->prepareModels();
    }
}
