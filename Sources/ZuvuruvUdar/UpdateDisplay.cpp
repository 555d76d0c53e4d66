#include "ZuvuruvUdar/UpdateDisplay.h"

#include "ZuvuruvUdar/L10n.h"

QString UpdateDisplay::localizedReleaseNotes() const {
    if (releaseNotesByLanguage.empty()) return releaseNotes;
    const InterfaceLanguage language = L10n::language();
    const bool chinese =
        language == InterfaceLanguage::simplifiedChinese || language == InterfaceLanguage::traditionalChinese;
    const QString wanted = chinese ? QStringLiteral("zh-CN") : QStringLiteral("en-US");
    if (const auto found = releaseNotesByLanguage.find(wanted); found != releaseNotesByLanguage.end())
        return found->second;
    if (const auto english = releaseNotesByLanguage.find(QStringLiteral("en-US"));
        english != releaseNotesByLanguage.end())
        return english->second;
    return {};
}

QString updateStateName(UpdateDisplay::State state) {
    switch (state) {
        case UpdateDisplay::State::unchecked: return QStringLiteral("unchecked");
        case UpdateDisplay::State::notPublished: return QStringLiteral("notPublished");
        case UpdateDisplay::State::available: return QStringLiteral("available");
        case UpdateDisplay::State::upToDate: return QStringLiteral("upToDate");
    }
    return {};
}
