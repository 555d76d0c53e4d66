#include "Services/RecognizerLanguages.h"

#include "Contracts/RecognizerLanguageTable.h"

QString recognizerLanguageCode(LectureLanguage language) {
    const QByteArray raw = lectureLanguageRawValue(language).toUtf8();
    auto code = recognizerCodeForRawValue(std::string_view(raw.constData(), static_cast<size_t>(raw.size())));
    return code ? QString::fromUtf8(code->data(), static_cast<qsizetype>(code->size()))
                : QStringLiteral("auto");
}
