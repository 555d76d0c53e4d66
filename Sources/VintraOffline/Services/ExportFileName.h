#pragma once

#include <QString>

// The file name offered in the save dialog for an exported note: the lecture title with every "/" and
// then every ":" replaced by "-", control and format characters (Unicode Cc and Cf) removed, leading dots
// removed, cut to at most kMaxStemBytes bytes of UTF-8 at a grapheme boundary, then "." and the
// extension. A title with nothing left (empty or only white space) takes `emptyStem`, so the file never
// becomes a hidden ".pdf".
inline constexpr int kExportFileNameMaxStemBytes = 200;

QString exportFileName(const QString& title, const QString& extension, const QString& emptyStem);
