#pragma once
// Looking up interface texts by key: "ui." followed by 16 hexadecimal digits, or a dotted key such as
// "language.system". Every text the application shows goes through here.
//
// - `t(key, args...)` renders in the current interface language; a key missing from that language's
//   catalogue falls back to English, then to the key itself.
// - "{N}" placeholders are 0-based argument indices, replaced only when arguments are given; malformed
//   or out-of-range placeholders stay as written. Under Arabic every argument of `t` is wrapped in
//   U+2068/U+2069 so that left-to-right values keep their direction; `render` never adds marks.
// - `display(text)` re-renders a stored, already localised text in the current language;
//   `displayIsolated(text)` does the same with its arguments isolated as `t` isolates them.
//
// Catalogues: "<folder>/<code>.json", one flat JSON object of key to text per language, read once per
// process. The folder is "Resources/Localization" beside the executable if that exists, else the
// resources of the build tree. A missing folder is logged and the catalogues stay empty (texts then show
// as their keys); a missing, unreadable or malformed file leaves that one language empty.
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <concepts>
#include <string>
#include <string_view>

#include "ZuvuruvUdar/InterfaceLanguage.h"

// The date and time styles of `L10n::uiFormatted`.
enum class UiDateStyle { omitted, numeric, abbreviated, long_, complete };
enum class UiTimeStyle { omitted, shortened, standard, complete };

// The plain text form of a lookup argument: a string unchanged, an integer in decimal without grouping,
// a number in its shortest round-trip form ("3.0", "0.1"), a flag as "true"/"false", a UUID in upper case.
QString l10nArgumentText(const QString& value);
QString l10nArgumentText(QStringView value);
QString l10nArgumentText(const char* value);
QString l10nArgumentText(const std::string& value);
QString l10nArgumentText(double value);
QString l10nArgumentText(bool value);
QString l10nArgumentText(const QUuid& value);
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) QString l10nArgumentText(T value) {
    return QString::number(value);
}

class L10n {
  public:
    using Catalog = QHash<QString, QString>;

    static InterfaceLanguage language();
    static QLocale locale();
    static QString serviceLanguage();

    // The twelve concrete languages, simplified Chinese first, Arabic last.
    static const QList<InterfaceLanguage>& supportedLanguages();
    // Language code -> catalogue; exactly one (possibly empty) entry per supported language.
    static const QHash<QString, Catalog>& catalogs();

    template <typename... Args>
    static QString t(const QString& key, const Args&... arguments) {
        return tWith(key, QStringList{l10nArgumentText(arguments)...});
    }
    // `t` with arguments already in text form.
    static QString tWith(const QString& key, const QStringList& arguments);
    static QString render(const QString& key, const QStringList& arguments, InterfaceLanguage language);

    // Re-renders a text that is, or is filled in from, a catalogue text of any language; any other text
    // comes back unchanged.
    static QString display(const QString& text);
    // `display`, with the arguments of a filled-in text isolated as `t` isolates them (each once, however
    // the stored text held it), for a text shown where a left-to-right argument must keep its order.
    static QString displayIsolated(const QString& text);

    // A date formatted in the interface language's locale, in the system's time zone.
    static QString uiFormatted(const QDateTime& date, UiDateStyle dateStyle, UiTimeStyle timeStyle);
    // The abbreviated month and the day of a date, no year and no time ("Mar 5", "3月5日", "5. März"), in
    // the interface language's own order, for the local day of the date.
    static QString monthDay(const QDateTime& date);

    // Chooses the catalogue folder before the first lookup (tests, or a launcher that knows better than
    // the default search). Returns false, changing nothing, once the catalogues are loaded.
    static bool useCatalogueFolder(const QString& folder);
    // The folder the catalogues were (or will be) read from; empty when there is none.
    static QString catalogueFolder();

  private:
    static const Catalog& catalogOf(InterfaceLanguage language);
    static QString redisplay(const QString& text, bool isolated);
};
