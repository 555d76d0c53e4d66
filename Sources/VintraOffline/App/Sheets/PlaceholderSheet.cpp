#include "App/Sheets/PlaceholderSheet.h"

#include "ViewKit/KitButtons.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

PlaceholderSheet::PlaceholderSheet(const QString& objectName, const QString& headingKey, int initialTab,
                                   QWidget* parent)
    : QDialog(parent), initialTab_(initialTab) {
    setObjectName(objectName);
    setWindowTitle(QStringLiteral("VintraOffline"));
    setProperty("initialTab", initialTab);
    setFixedWidth(430);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 30, 30, 30);
    layout->setSpacing(20);

    auto* heading = new QLabel(L10n::t(headingKey), this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(Theme::font(20, QFont::DemiBold));
    heading->setProperty("textKey", headingKey);
    layout->addWidget(heading);

    const QString tabKey = QStringLiteral("sheet.initialTab");
    auto* tab = new QLabel(L10n::t(QStringLiteral("sheet.initialTab"), initialTab), this);
    tab->setObjectName(QStringLiteral("sheet.initialTab"));
    tab->setTextFormat(Qt::PlainText);
    tab->setFont(Theme::font(13));
    tab->setProperty("textKey", tabKey);
    layout->addWidget(tab);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new PrimaryButton(L10n::t(QStringLiteral("ui.b0352bf065da5816")), false, this);
    close->setObjectName(QStringLiteral("sheet.close"));
    close->setProperty("textKey", QStringLiteral("ui.b0352bf065da5816"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &PlaceholderSheet::closeRequested);
    buttons->addWidget(close);
    layout->addLayout(buttons);
}
