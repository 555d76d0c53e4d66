#pragma once

#include <QString>

#include <array>
#include <optional>

// The main pages of the window. The raw values are the source texts of the page titles, which the views
// show through the text lookup in the chosen interface language.
enum class AppPage { live, library, important };

inline constexpr std::array<AppPage, 3> allAppPages = {AppPage::live, AppPage::library, AppPage::important};

QString appPageRawValue(AppPage page);
// The catalogue key whose text is the page's title; in Simplified Chinese its text is the raw value, so
// L10n::display of the raw value gives this key's text in the current language.
QString appPageTitleKey(AppPage page);
// Exactly one of the three raw values; anything else (the case names included) gives none.
std::optional<AppPage> appPageFromRawValue(const QString& raw);
