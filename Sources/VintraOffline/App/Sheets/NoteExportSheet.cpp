#include "App/Sheets/NoteExportSheet.h"

#include "App/LiveViewKit.h"
#include "App/Sheets/NoteExportChoiceButtons.h"
#include "ViewKit/IconButton.h"
#include "ViewKit/KitButtons.h"
#include "ViewKit/QuickHelp.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/L10n.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr NoteExportContent kContents[] = {NoteExportContent::bilingual, NoteExportContent::source,
                                           NoteExportContent::translation};

QLabel* keyedLabel(const QString& key, double size, QFont::Weight weight, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(L10n::t(key), parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::font(size, weight));
    label->setProperty("textKey", key);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QString formatDescriptionKey(ClassroomExportFormat format) {
    switch (format) {
        case ClassroomExportFormat::docx:
            return QStringLiteral("ui.1219dfcb2dce0a40");
        case ClassroomExportFormat::pdf:
            return QStringLiteral("ui.0f20b68f5cd2be76");
        case ClassroomExportFormat::md:
            return QStringLiteral("ui.8077e58b245b91c5");
        case ClassroomExportFormat::txt:
            return QStringLiteral("ui.5de551e32546c251");
    }
    return {};
}

}  // namespace

NoteExportSheet::NoteExportSheet(const QString& title, bool hasSummary, QWidget* parent) : QDialog(parent) {
    options_.format = ClassroomExportFormat::docx;
    options_.content = NoteExportContent::bilingual;
    options_.includeSummary = false;
    setObjectName(QStringLiteral("note-export-sheet"));
    setWindowTitle(QStringLiteral("VintraOffline"));
    setFixedWidth(kWidth);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Theme::ink());
    palette.setColor(QPalette::Highlight, Theme::accent());
    setPalette(palette);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(22);

    auto* header = new QHBoxLayout;
    header->addWidget(keyedLabel(QStringLiteral("ui.07523e462e304372"), 23, QFont::DemiBold, Theme::ink(), this));
    header->addStretch(1);
    auto* close = new IconButton(QStringLiteral("xmark"), QString(), false, this);
    setKeyHelp(close, QStringLiteral("ui.b0352bf065da5816"));
    close->setObjectName(QStringLiteral("note-export-close"));
    close->setProperty("textKey", QStringLiteral("ui.b0352bf065da5816"));
    connect(close, &QAbstractButton::clicked, this, &NoteExportSheet::cancelRequested);
    header->addWidget(close);
    layout->addLayout(header);

    subtitle_ = keyedLabel(QStringLiteral("ui.04b4c6d160726bd3"), 13, QFont::Normal, Theme::muted(), this);
    subtitle_->setObjectName(QStringLiteral("note-export-subtitle"));
    subtitle_->setAccessibleDescription(title);
    quickHelp(subtitle_, title);
    layout->addWidget(subtitle_);

    layout->addLayout(buildFormats());
    layout->addLayout(buildContents());
    layout->addLayout(buildSummary(hasSummary));
    layout->addLayout(buildButtons());
}

QLayout* NoteExportSheet::buildFormats() {
    auto* section = new QVBoxLayout;
    section->setSpacing(12);
    section->addWidget(keyedLabel(QStringLiteral("ui.8068350f3f799d33"), 15, QFont::DemiBold, Theme::ink(), this));
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(12);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    formats_ = new QButtonGroup(this);
    formats_->setExclusive(true);
    int index = 0;
    for (ClassroomExportFormat format : allClassroomExportFormats()) {
        auto* card = new ExportFormatCard(format, formatDescriptionKey(format), this);
        card->setChecked(format == options_.format);
        formats_->addButton(card, index);
        grid->addWidget(card, index / 2, index % 2);
        connect(card, &QAbstractButton::toggled, this, [this, format](bool on) {
            if (on) options_.format = format;
        });
        ++index;
    }
    section->addLayout(grid);
    return section;
}

QLayout* NoteExportSheet::buildContents() {
    auto* section = new QVBoxLayout;
    section->setSpacing(12);
    const QString titleKey = QStringLiteral("ui.70470d8208e6e83b");
    section->addWidget(keyedLabel(titleKey, 15, QFont::DemiBold, Theme::ink(), this));
    auto* container = new QWidget(this);
    container->setObjectName(QStringLiteral("export.content"));
    setKeyAccessibleName(container, titleKey);
    auto* row = new QHBoxLayout(container);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    contents_ = new QButtonGroup(this);
    contents_->setExclusive(true);
    int index = 0;
    for (NoteExportContent content : kContents) {
        auto* option = new ExportContentOption(content, container);
        option->setChecked(content == options_.content);
        contents_->addButton(option, index++);
        row->addWidget(option, 1);
        connect(option, &QAbstractButton::toggled, this, [this, content](bool on) {
            if (on) options_.content = content;
        });
    }
    section->addWidget(container);
    return section;
}

QLayout* NoteExportSheet::buildSummary(bool hasSummary) {
    auto* section = new QVBoxLayout;
    section->setSpacing(7);
    const QString boxKey = QStringLiteral("ui.0c0dfcc6fbdeff17");
    summary_ = new QCheckBox(L10n::t(boxKey), this);
    summary_->setObjectName(QStringLiteral("export.summary"));
    summary_->setProperty("textKey", boxKey);
    summary_->setFont(Theme::font(13));
    summary_->setEnabled(hasSummary);
    connect(summary_, &QCheckBox::toggled, this, [this, hasSummary](bool on) { options_.includeSummary = on && hasSummary; });
    section->addWidget(summary_);
    const QString captionKey = hasSummary ? QStringLiteral("ui.0407c9b08b539cf6") : QStringLiteral("ui.45573dce4227b7e5");
    auto* caption = keyedLabel(captionKey, 11, QFont::Normal, Theme::muted(), this);
    caption->setObjectName(QStringLiteral("export.summary.caption"));
    caption->setWordWrap(true);
    section->addWidget(caption);
    return section;
}

QLayout* NoteExportSheet::buildButtons() {
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(12);
    buttons->addStretch(1);
    auto* cancel = new SecondaryButton(L10n::t(QStringLiteral("ui.2cd0f3be8738a86c")), this);
    cancel->setObjectName(QStringLiteral("note-export-cancel"));
    cancel->setProperty("textKey", QStringLiteral("ui.2cd0f3be8738a86c"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &NoteExportSheet::cancelRequested);
    auto* confirm = new PrimaryButton(L10n::t(QStringLiteral("ui.88da633ca77352d5")), false, this);
    confirm->setObjectName(QStringLiteral("note-export-confirm"));
    confirm->setProperty("textKey", QStringLiteral("ui.88da633ca77352d5"));
    confirm->setDefault(true);
    connect(confirm, &QPushButton::clicked, this, [this] { emit exportRequested(options_); });
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    return buttons;
}

QList<ExportFormatCard*> NoteExportSheet::formatCards() const {
    QList<ExportFormatCard*> cards;
    for (QAbstractButton* button : formats_->buttons()) cards.append(static_cast<ExportFormatCard*>(button));
    return cards;
}

QList<ExportContentOption*> NoteExportSheet::contentOptions() const {
    QList<ExportContentOption*> options;
    for (QAbstractButton* button : contents_->buttons()) options.append(static_cast<ExportContentOption*>(button));
    return options;
}

void NoteExportSheet::setFormat(ClassroomExportFormat format) {
    for (ExportFormatCard* card : formatCards()) {
        if (card->format() == format) card->click();
    }
}

void NoteExportSheet::setContent(NoteExportContent content) {
    for (ExportContentOption* option : contentOptions()) {
        if (option->content() == content) option->click();
    }
}
