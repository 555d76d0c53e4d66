#include "App/Live/TranscriptText.h"

#include "ViewKit/Theme.h"

#include <QLabel>
#include <QVariant>

namespace {
constexpr const char* kPlainText = "plainText";
constexpr const char* kLineSpacing = "lineSpacing";
}  // namespace

QLabel* transcriptTextLabel(double fontSize, double lineSpacing, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setFont(Theme::font(fontSize));
    label->setProperty(kLineSpacing, lineSpacing);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    setTextColour(label, colour);
    return label;
}

void setTranscriptText(QLabel* label, const QString& text) {
    label->setProperty(kPlainText, text);
    const double spacing = label->property(kLineSpacing).toDouble();
    // The text's own direction decides each paragraph's, as in a plain label.
    label->setText(QStringLiteral("<p style=\"margin:0; white-space:pre-wrap; line-height:%1px; "
                                  "-qt-line-height-type:line-distance;\">%2</p>")
                       .arg(spacing)
                       .arg(text.toHtmlEscaped()));
}

QString plainTextOf(const QLabel* label) {
    return label->property(kPlainText).toString();
}

void setTextColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    label->setPalette(palette);
}
