#include "App/NoteExportSheet.h"

#include "Views/IconButton.h"
#include "Views/KitButtons.h"
#include "Views/QuickHelp.h"
#include "Views/Theme.h"
#include "ZuvuruvUdar/L10n.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

QString text(const char* key) {
    return L10n::t(QString::fromLatin1(key));
}

QLabel* heading(const QString& content, double size, QWidget* parent) {
    auto* label = new QLabel(content, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::font(size, QFont::DemiBold));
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
    setFixedWidth(620);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Theme::ink());
    setPalette(palette);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(22);

    auto* header = new QHBoxLayout;
    header->addWidget(heading(text("ui.07523e462e304372"), 23, this));
    header->addStretch(1);
    auto* close = new IconButton(QStringLiteral("xmark"), text("ui.b0352bf065da5816"), false, this);
    connect(close, &QAbstractButton::clicked, this, &NoteExportSheet::cancelRequested);
    header->addWidget(close);
    layout->addLayout(header);

    auto* subtitle = new QLabel(text("ui.04b4c6d160726bd3"), this);
    subtitle->setFont(Theme::font(13));
    subtitle->setAccessibleDescription(title);
    quickHelp(subtitle, title);
    layout->addWidget(subtitle);

    layout->addWidget(heading(text("ui.8068350f3f799d33"), 15, this));
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(12);
    formats_ = new QButtonGroup(this);
    int index = 0;
    for (ClassroomExportFormat format : allClassroomExportFormats()) {
        auto* option = new QRadioButton(
            displayName(format) + QStringLiteral("\n") + L10n::t(formatDescriptionKey(format)), this);
        option->setObjectName(QStringLiteral("export.format.") + rawValue(format));
        option->setAccessibleName(displayName(format));
        option->setChecked(format == options_.format);
        option->setMinimumHeight(82);
        formats_->addButton(option, index);
        grid->addWidget(option, index / 2, index % 2);
        connect(option, &QRadioButton::toggled, this, [this, format](bool on) {
            if (on) options_.format = format;
        });
        ++index;
    }
    layout->addLayout(grid);

    layout->addWidget(heading(text("ui.70470d8208e6e83b"), 15, this));
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    contents_ = new QButtonGroup(this);
    index = 0;
    for (NoteExportContent content :
         {NoteExportContent::bilingual, NoteExportContent::source, NoteExportContent::translation}) {
        auto* option = new QRadioButton(noteExportContentTitle(content), this);
        option->setObjectName(QStringLiteral("export.content.") + noteExportContentRawValue(content));
        option->setChecked(content == options_.content);
        contents_->addButton(option, index++);
        row->addWidget(option);
        connect(option, &QRadioButton::toggled, this, [this, content](bool on) {
            if (on) options_.content = content;
        });
    }
    row->addStretch(1);
    layout->addLayout(row);

    summary_ = new QCheckBox(text("ui.0c0dfcc6fbdeff17"), this);
    summary_->setEnabled(hasSummary);
    connect(summary_, &QCheckBox::toggled, this, [this](bool on) { options_.includeSummary = on; });
    layout->addWidget(summary_);
    auto* caption = new QLabel(text(hasSummary ? "ui.0407c9b08b539cf6" : "ui.45573dce4227b7e5"), this);
    caption->setFont(Theme::font(11));
    QPalette mutedPalette = caption->palette();
    mutedPalette.setColor(QPalette::WindowText, Theme::muted());
    caption->setPalette(mutedPalette);
    layout->addWidget(caption);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    auto* cancel = new SecondaryButton(text("ui.2cd0f3be8738a86c"), this);
    cancel->setObjectName(QStringLiteral("note-export-cancel"));
    connect(cancel, &QPushButton::clicked, this, &NoteExportSheet::cancelRequested);
    auto* confirm = new PrimaryButton(text("ui.88da633ca77352d5"), false, this);
    confirm->setObjectName(QStringLiteral("note-export-confirm"));
    confirm->setDefault(true);
    connect(confirm, &QPushButton::clicked, this, [this] { emit exportRequested(options_); });
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
}

void NoteExportSheet::setFormat(ClassroomExportFormat format) {
    const int index = int(allClassroomExportFormats().indexOf(format));
    if (QAbstractButton* button = formats_->button(index)) button->setChecked(true);
}

void NoteExportSheet::setContent(NoteExportContent content) {
    const int index = content == NoteExportContent::bilingual ? 0
                      : content == NoteExportContent::source  ? 1
                                                              : 2;
    if (QAbstractButton* button = contents_->button(index)) button->setChecked(true);
}
