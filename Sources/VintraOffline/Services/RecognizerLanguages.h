#pragma once
// The one table from lecture languages to recogniser language codes, shared by the realtime client and the
// engines: auto stays "auto", every other language has its BCP-47 code ("English" -> "en-US", ...).
#include <QString>

#include "ZuvuruvUdar/LectureLanguage.h"

QString recognizerLanguageCode(LectureLanguage language);
