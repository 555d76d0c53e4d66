#include "Model/TextSearch.h"

#include "ZuvuruvUdar/UnicodeText.h"

bool textContains(const QString& text, const QString& query) {
    if (query.isEmpty()) return true;
    if (text.contains(query, Qt::CaseInsensitive)) return true;
    return canonicalForm(text).contains(canonicalForm(query), Qt::CaseInsensitive);
}
