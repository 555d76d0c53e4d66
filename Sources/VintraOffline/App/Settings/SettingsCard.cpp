#include "App/Settings/SettingsCard.h"

#include "ViewKit/CardFrame.h"

#include <QString>
#include <QVBoxLayout>

QWidget* settingsCard(QVBoxLayout* tabColumn, QWidget* parent, double padding, int spacing, const QString& name) {
    auto* frame = new CardFrame(padding, parent);
    frame->setObjectName(name);
    auto* content = new QWidget(frame);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    frame->setContent(content);
    tabColumn->addWidget(frame);
    return content;
}
