#pragma once

#include <QString>

// The library search's containment test: letter case ignored, accents significant, and canonically
// equivalent spellings found either way. The query is used as given (no trimming).
bool textContains(const QString& text, const QString& query);
