#include "App/Sheets/DiagnosticUploadView.h"

#include "App/Live/TranscriptText.h"
#include "Model/CommerceModel.h"
#include "ViewKit/InterfaceLanguageEnvironment.h"
#include "ViewKit/KitButtons.h"
#include "ViewKit/StoredTextShown.h"
#include "ViewKit/SymbolLabel.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QLabel* textLabel(const QString& text, double size, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Theme::font(size));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QLabel* keyedLabel(const QString& key, double size, const QColor& colour, QWidget* parent) {
    QLabel* label = textLabel(L10n::t(key), size, colour, parent);
    label->setProperty("textKey", key);
    return label;
}

void selectable(QLabel* label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

// A column without margins of its own: the sheet's spacing separates the sections.
QVBoxLayout* column(QWidget* section, int spacing) {
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

DiagnosticUploadView::DiagnosticUploadView(CommerceModel& commerce, QWidget* parent)
    : QDialog(parent), commerce_(&commerce) {
    setObjectName(QStringLiteral("diagnostics-sheet"));
    setWindowTitle(QStringLiteral("VintraOffline"));
    setFixedWidth(kWidth);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::background());
    palette.setColor(QPalette::WindowText, Theme::ink());
    palette.setColor(QPalette::Highlight, Theme::accent());
    setPalette(palette);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(20);
    layout->addWidget(buildHeader());

    const QString descriptionKey = QStringLiteral("ui.6cc9f24c6ef63126");
    QLabel* description = transcriptTextLabel(12, 6, Theme::muted(), this);
    description->setObjectName(QStringLiteral("diagnostics-description"));
    description->setProperty("textKey", descriptionKey);
    setTranscriptText(description, L10n::t(descriptionKey));
    layout->addWidget(description);

    const QString hintKey = QStringLiteral("ui.fca33c35c90e2f4b");
    auto* hint = new SymbolLabel(QStringLiteral("person.crop.circle"), L10n::t(hintKey), Theme::font(12), Theme::muted(), this);
    hint->setObjectName(QStringLiteral("diagnostics-sign-in"));
    hint->setProperty("textKey", hintKey);
    signInHint_ = hint;
    layout->addWidget(signInHint_, 0, Qt::AlignLeading);
    layout->addWidget(buildReceipt());
    layout->addWidget(buildUpload());

    error_ = textLabel(QString(), 11, Theme::orange(), this);
    error_->setObjectName(QStringLiteral("diagnostics-error"));
    selectable(error_);
    layout->addWidget(error_);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(Theme::line().name()));
    layout->addWidget(divider);

    QLabel* footnote = keyedLabel(QStringLiteral("ui.5b7abd483867d3a3"), 11, Theme::muted(), this);
    footnote->setObjectName(QStringLiteral("diagnostics-footnote"));
    selectable(footnote);
    layout->addWidget(footnote);

    InterfaceLanguageEnvironment::attach(this);
    connect(&commerce, &CommerceModel::busyChanged, this, &DiagnosticUploadView::render);
    connect(&commerce, &CommercePort::accountChanged, this, &DiagnosticUploadView::render);
    connect(&commerce, &CommerceModel::diagnosticsChanged, this, &DiagnosticUploadView::render);
    connect(&commerce, &CommerceModel::feedbackChanged, this, &DiagnosticUploadView::render);
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this, [this, description] {
        setTranscriptText(description, L10n::t(description->property("textKey").toString()));
        render();
    });
    render();
}

std::function<QDialog*(CommerceModel*, QWidget*)> DiagnosticUploadView::factory() {
    return [](CommerceModel* commerce, QWidget* parent) -> QDialog* {
        return commerce ? new DiagnosticUploadView(*commerce, parent) : nullptr;
    };
}

QWidget* DiagnosticUploadView::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    const QString titleKey = QStringLiteral("ui.b00ed49f98522d98");
    auto* title = new SymbolLabel(QStringLiteral("stethoscope"), L10n::t(titleKey), Theme::font(20, QFont::DemiBold),
                                  Theme::ink(), header);
    title->setObjectName(QStringLiteral("diagnostics-title"));
    title->setProperty("textKey", titleKey);
    row->addWidget(title, 0, Qt::AlignVCenter);
    row->addStretch(1);
    const QString closeKey = QStringLiteral("ui.c0b3fbff51ccc40b");
    close_ = new SecondaryButton(L10n::t(closeKey), header);
    close_->setObjectName(QStringLiteral("diagnostics-close"));
    close_->setProperty("textKey", closeKey);
    close_->setAutoDefault(false);
    connect(close_, &QPushButton::clicked, this, &DiagnosticUploadView::reject);
    row->addWidget(close_, 0, Qt::AlignVCenter);
    return header;
}

QWidget* DiagnosticUploadView::buildReceipt() {
    receipt_ = new QWidget(this);
    receipt_->setObjectName(QStringLiteral("diagnostics-receipt"));
    auto* layout = column(receipt_, 10);
    const QString headingKey = QStringLiteral("ui.d70ed7553ce51c5a");
    auto* heading = new SymbolLabel(QStringLiteral("checkmark.circle.fill"), L10n::t(headingKey), Theme::font(13, QFont::DemiBold),
                                    Theme::mint(), receipt_);
    heading->setProperty("textKey", headingKey);
    layout->addWidget(heading, 0, Qt::AlignLeading);
    uploadID_ = textLabel(QString(), 12, Theme::ink(), receipt_);
    uploadID_->setObjectName(QStringLiteral("diagnostics-upload-id"));
    QFont mono = Theme::font(12);
    mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    mono.setStyleHint(QFont::Monospace);
    uploadID_->setFont(mono);
    selectable(uploadID_);
    layout->addWidget(uploadID_);
    summary_ = textLabel(QString(), 11, Theme::muted(), receipt_);
    summary_->setObjectName(QStringLiteral("diagnostics-summary"));
    layout->addWidget(summary_);
    const QString copyKey = QStringLiteral("ui.9252a6186d5c0fc1");
    auto* copy = new SecondaryButton(L10n::t(copyKey), receipt_);
    copy->setObjectName(QStringLiteral("diagnostics-copy"));
    copy->setProperty("textKey", copyKey);
    copy->setAutoDefault(false);
    connect(copy, &QPushButton::clicked, this, &DiagnosticUploadView::copyUploadID);
    layout->addWidget(copy, 0, Qt::AlignLeading);
    return receipt_;
}

QWidget* DiagnosticUploadView::buildUpload() {
    upload_ = new QWidget(this);
    upload_->setObjectName(QStringLiteral("diagnostics-upload-section"));
    auto* layout = column(upload_, 10);
    bar_ = new QProgressBar(upload_);
    bar_->setObjectName(QStringLiteral("diagnostics-progress"));
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    layout->addWidget(bar_);
    progressLine_ = textLabel(QString(), 11, Theme::muted(), upload_);
    progressLine_->setObjectName(QStringLiteral("diagnostics-progress-line"));
    layout->addWidget(progressLine_);
    uploadButton_ = new PrimaryButton(QString(), false, upload_);
    uploadButton_->setObjectName(QStringLiteral("diagnostics-upload"));
    uploadButton_->setAutoDefault(false);
    connect(uploadButton_, &QPushButton::clicked, this, [this] {
        if (commerce_) commerce_->uploadDiagnostics();
    });
    layout->addWidget(uploadButton_, 0, Qt::AlignLeading);
    return upload_;
}

bool DiagnosticUploadView::busy() const {
    return commerce_ && commerce_->busy();
}

void DiagnosticUploadView::render() {
    if (!commerce_) return;
    const bool running = commerce_->busy();
    const bool signedIn = commerce_->account().has_value();
    const auto& receipt = commerce_->diagnosticReceipt();
    close_->setEnabled(!running);

    signInHint_->setVisible(!signedIn);
    receipt_->setVisible(signedIn && receipt.has_value());
    upload_->setVisible(signedIn && !receipt.has_value());
    if (receipt) {
        uploadID_->setText(receipt->uploadID);
        const QString size = L10n::locale().formattedDataSize(receipt->bytes, 2, QLocale::DataSizeSIFormat);
        summary_->setText(L10n::t(QStringLiteral("ui.828fc3f905e92a94"), receipt->files, size));
    }

    const int completed = commerce_->uploadCompleted();
    const int total = commerce_->uploadTotal();
    bar_->setVisible(running);
    progressLine_->setVisible(running);
    bar_->setRange(0, std::max(total, 1));
    bar_->setValue(std::clamp(completed, 0, std::max(total, 1)));
    progressLine_->setText(total != 0 ? L10n::t(QStringLiteral("ui.41c130abc8f149a9"), completed, total)
                                      : L10n::t(QStringLiteral("ui.a0729e90244811e7")));
    const QString buttonKey = running ? QStringLiteral("ui.6148b38691e3018e") : QStringLiteral("ui.d7451fd2a08f806a");
    uploadButton_->setText(L10n::t(buttonKey));
    uploadButton_->setProperty("textKey", buttonKey);
    uploadButton_->setEnabled(!running);
    uploadButton_->updateGeometry();

    const auto& error = commerce_->error();
    error_->setVisible(error.has_value());
    error_->setText(error ? storedTextShown(*error) : QString());
    fitHeight();
}

// The width is fixed; the height is the content's at that width, so the sheet grows and shrinks with the
// sections shown instead of spreading them apart.
void DiagnosticUploadView::fitHeight() {
    QLayout* content = layout();
    content->activate();
    const int height = content->hasHeightForWidth() ? content->totalHeightForWidth(kWidth) : content->totalSizeHint().height();
    setFixedHeight(height);
}

void DiagnosticUploadView::copyUploadID() {
    if (!commerce_ || !commerce_->diagnosticReceipt()) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(commerce_->diagnosticReceipt()->uploadID);
}

void DiagnosticUploadView::reject() {
    if (busy()) return;
    QDialog::reject();
}

void DiagnosticUploadView::closeEvent(QCloseEvent* event) {
    if (busy()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
