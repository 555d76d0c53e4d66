#pragma once
// The check of a challenge picture from the service: a data URL of a PNG, JPEG or WebP image whose
// bytes really are such an image of 1 to 2000 pixels each way that decodes.
#include <QByteArray>

#include "ZuvuruvUdar/JSONValue.h"

struct ChallengePicture {
    static constexpr qsizetype maximumTextBytes = 700000;
    static constexpr qsizetype maximumImageBytes = 500000;
    static constexpr int maximumSide = 2000;

    // The decoded bytes, unchanged; CommerceError::invalidResponse() for anything else.
    static QByteArray decode(const JSONValue* value);
};
