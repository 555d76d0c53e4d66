#include "ZuvuruvUdar/AudioFileNames.h"

#include <QUuid>

#include "ZuvuruvUdar/CanonicalUuid.h"

bool AudioFileNames::isSegmentName(const QString& name) {
    if (name.size() != 40 || !name.endsWith(QLatin1String(".wav"))) return false;
    for (qsizetype i = 0; i < 36; ++i) {
        const QChar c = name.at(i);
        const bool ok = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || c == u'-';
        if (!ok) return false;
    }
    return true;
}

bool AudioFileNames::isRecordingName(const QString& name) {
    if (name.isEmpty() || name.startsWith(u'.')) return false;
    if (name.contains(u'/') || name.contains(QChar(0))) return false;
    return name.toUtf8().size() <= 255;
}

QString AudioFileNames::segmentName(const QUuid& id) {
    return canonicalUuidText(id) + QStringLiteral(".wav");
}

QString AudioFileNames::freshRecordingName() {
    return segmentName(freshUuid());
}
