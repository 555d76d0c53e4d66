#include "Services/RecognizerLanguages.h"

QString recognizerLanguageCode(LectureLanguage language) {
    switch (language) {
        case LectureLanguage::automatic:
            return QStringLiteral("auto");
        case LectureLanguage::English:
            return QStringLiteral("en-US");
        case LectureLanguage::Chinese:
            return QStringLiteral("zh-CN");
        case LectureLanguage::Japanese:
            return QStringLiteral("ja-JP");
        case LectureLanguage::Korean:
            return QStringLiteral("ko-KR");
        case LectureLanguage::French:
            return QStringLiteral("fr-FR");
        case LectureLanguage::German:
            return QStringLiteral("de-DE");
        case LectureLanguage::Spanish:
            return QStringLiteral("es-ES");
        case LectureLanguage::Italian:
            return QStringLiteral("it-IT");
        case LectureLanguage::Portuguese:
            return QStringLiteral("pt-PT");
        case LectureLanguage::Russian:
            return QStringLiteral("ru-RU");
        case LectureLanguage::Arabic:
            return QStringLiteral("ar");
        case LectureLanguage::Vietnamese:
            return QStringLiteral("vi-VN");
        case LectureLanguage::Thai:
            return QStringLiteral("th-TH");
    }
    return QStringLiteral("auto");
}
