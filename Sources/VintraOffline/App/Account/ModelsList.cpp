#include "App/Account/ModelsList.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "App/LiveViewKit.h"
#include "Model/CommerceModel.h"
#include "ViewKit/CardFrame.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

struct Row {
    const char* symbol;
    const char* title;
    const char* detail;
};

constexpr Row kRows[] = {
    {"waveform", "ui.654a661d749296d9", "ui.fae3a589c4cb737e"},
    {"text.bubble", "ui.0a712d102d0d65ab", "ui.4663f0cc49ac8b16"},
    {"captions.bubble", "ui.df20b5826ada052b", "ui.a81158b869a950cb"},
};

}  // namespace

QWidget* ModelsList::modelRow(const QString& symbol, const QString& titleKey, const QString& detailKey,
                              QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("account.models.row"));
    row->setProperty("symbol", symbol);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);
    QLabel* icon = symbolLabel(symbol, Theme::accent(), 21, row);
    icon->setFixedWidth(38);
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(keyLabel(titleKey, 12, QFont::DemiBold, Theme::ink(), row));
    QLabel* detail = keyLabel(detailKey, 10, QFont::Normal, Theme::muted(), row);
    detail->setWordWrap(true);
    texts->addWidget(detail);
    layout->addLayout(texts, 1);
    layout->addWidget(symbolLabel(QStringLiteral("lock.shield"), Theme::muted(), 13, row));
    return row;
}

ModelsList::ModelsList(CommerceModel* commerce, QWidget* parent) : QWidget(parent), commerce_(commerce) {
    setObjectName(QStringLiteral("account.models.list"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(8);
    titles->addWidget(keyLabel(QStringLiteral("ui.47620b19abae3f3e"), 23, QFont::DemiBold, Theme::ink(), this));
    QLabel* subtitle = keyLabel(QStringLiteral("ui.bba1d6077e49cc7f"), 11, QFont::Normal, Theme::muted(), this);
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    header->addWidget(symbolLabel(QStringLiteral("externaldrive.badge.checkmark"), Theme::accent(), 35, this));
    column->addLayout(header);

    auto* card = new CardFrame(5, this);
    auto* rows = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    bool first = true;
    for (const Row& row : kRows) {
        if (!first) {
            auto* divider = new QHBoxLayout;
            divider->setContentsMargins(60, 0, 0, 0);
            divider->addWidget(ruleWidget(Qt::Horizontal, rows, Theme::line()));
            rowsLayout->addLayout(divider);
        }
        first = false;
        rowsLayout->addWidget(modelRow(QString::fromLatin1(row.symbol), QString::fromLatin1(row.title),
                                       QString::fromLatin1(row.detail), rows));
    }
    card->setContent(rows);
    column->addWidget(card);

    auto* footer = new QHBoxLayout;
    footer->addWidget(symbolLabel(QStringLiteral("lock.doc"), Theme::muted(), 10, this));
    footer->addStretch(1);
    clear_ = new QPushButton(L10n::t(QStringLiteral("ui.6112e19f8ed6a6c2")), this);
    clear_->setObjectName(QStringLiteral("account.models.clear"));
    clear_->setProperty("textKey", QStringLiteral("ui.6112e19f8ed6a6c2"));
    clear_->setFlat(true);
    clear_->setAutoDefault(false);
    clear_->setFont(Theme::font(10));
    clear_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }")
                              .arg(Theme::muted().name()));
    connect(clear_, &QPushButton::clicked, this, &ModelsList::clearRequested);
    footer->addWidget(clear_);
    column->addLayout(footer);

    connect(commerce, &CommerceModel::busyChanged, this, &ModelsList::sync);
    sync();
}

void ModelsList::sync() {
    clear_->setEnabled(commerce_ && !commerce_->busy());
}
