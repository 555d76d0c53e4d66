#pragma once

#include "ZuvuruvUdar/InterfaceLanguage.h"

#include <QString>
#include <QStringList>

// The names of the walk's language snapshots: the settings sheet once per interface language, then the
// right-to-left screens in Arabic and the live page back in English.
namespace SmokeLocaleNames {

// "locale-settings-" and the language's code ("locale-settings-zh-Hans").
QString settings(InterfaceLanguage language);
// The four taken after the sweep, in their order: Arabic live page, sign-in, slide challenge, English live page.
const QStringList& afterSweep();
// Every language snapshot of a complete walk, in the order they are taken.
QStringList all();

}  // namespace SmokeLocaleNames
