#pragma once
// Recogniser language codes of lecture languages (the table is RecognizerLanguageTable.h, shared with the
// engines): auto stays "auto", every other language has its BCP-47 code ("English" -> "en-US", ...).
#include <QString>

#include "ZuvuruvUdar/LectureLanguage.h"

QString recognizerLanguageCode(LectureLanguage language);
