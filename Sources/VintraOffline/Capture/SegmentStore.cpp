#include "Capture/SegmentStore.h"

#include <unistd.h>

#include <QFile>

#include "Capture/PrivateDirectory.h"
#include "Platform/CaptureError.h"
#include "ZuvuruvUdar/AudioFileNames.h"
#include "ZuvuruvUdar/PCMEncoder.h"
#include "ZuvuruvUdar/PrivateCommerceFiles.h"

SegmentStore::SegmentStore(QString dataDirectory)
    : directory_(std::move(dataDirectory) + QStringLiteral("/Segments")) {}

QString SegmentStore::pathOf(const QString& name) const {
    return AudioFileNames::isSegmentName(name) ? directory_ + QLatin1Char('/') + name : QString();
}

std::optional<QByteArray> SegmentStore::encode(std::span<const float> samples) {
    try {
        return PCMEncoder::wav(samples, 16000);
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

QString SegmentStore::writeSegment(const QUuid& id, std::span<const float> samples) {
    ensurePrivateDirectory(directory_);
    const QString name = AudioFileNames::segmentName(id);
    const std::optional<QByteArray> wav = encode(samples);
    if (!wav) throw CaptureError("capture.segmentWriteFailed");
    try {
        PrivateCommerceFiles::atomic(*wav, pathOf(name));
    } catch (const std::exception&) {
        throw CaptureError("capture.segmentWriteFailed");
    }
    return name;
}

std::optional<QByteArray> SegmentStore::readSegment(const QString& name, qint64 maxBytes) const {
    const QString path = pathOf(name);
    if (path.isEmpty()) return std::nullopt;
    try {
        return PrivateCommerceFiles::read(path, maxBytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void SegmentStore::deleteSegment(const QString& name) {
    const QString path = pathOf(name);
    if (!path.isEmpty()) ::unlink(QFile::encodeName(path).constData());
}
