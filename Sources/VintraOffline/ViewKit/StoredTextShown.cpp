#include "ViewKit/StoredTextShown.h"

#include "ZuvuruvUdar/InterfaceLanguage.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"

QString storedTextShown(const QString& stored) {
    const QString shown = L10n::displayIsolated(ModelDisplayPrivacy::userFacing(stored));
    if (shown.isEmpty() || !interfaceLanguageIsRightToLeft(L10n::language())) return shown;
    return QChar(0x2068) + shown + QChar(0x2069);
}
