#include "Capture/ClassroomRecordingArchive.h"

#include <QDir>

#include "Capture/ArchiveLock.h"
#include "Capture/ClassroomRecordingWriter.h"
#include "Capture/PrivateDirectory.h"
#include "Capture/RecordingMerge.h"
#include "Platform/CaptureError.h"
#include "ZuvuruvUdar/AudioFileNames.h"

ClassroomRecordingArchive::ClassroomRecordingArchive(RecordingArchiveLayout layout)
    : layout_(std::move(layout)) {}

ClassroomRecordingArchive ClassroomRecordingArchive::inDataDirectory(const QString& dataDirectory) {
    RecordingArchiveLayout layout;
    layout.directory = dataDirectory + QStringLiteral("/Recordings");
    return ClassroomRecordingArchive(layout);
}

std::unique_ptr<ClassroomRecordingWriter> ClassroomRecordingArchive::beginRecording() {
    ensurePrivateDirectory(layout_.directory);
    ArchiveLock lock(layout_.lockPath());
    ensurePrivateDirectory(layout_.partsRoot());
    return std::unique_ptr<ClassroomRecordingWriter>(
        new ClassroomRecordingWriter(layout_, std::move(lock), AudioFileNames::freshRecordingName()));
}

QStringList ClassroomRecordingArchive::recoverLeftovers(QStringList* made) {
    QStringList recovered;
    if (!QDir(layout_.directory).exists()) return recovered;
    ensurePrivateDirectory(layout_.directory);
    ArchiveLock lock(layout_.lockPath());
    RecordingMerge::removeStrayTemporaries(layout_);
    const QDir parts(layout_.partsRoot());
    if (!parts.exists()) return recovered;
    bool failed = false;
    for (const QString& name :
         parts.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)) {
        try {
            if (!RecordingMerge::recover(layout_, name)) continue;
            recovered << name;
            if (made) *made << name;
        } catch (const CaptureError&) {
            failed = true;  // the others are still worth finishing
        }
    }
    if (failed) throw CaptureError("capture.recordingFailed");
    return recovered;
}

QString ClassroomRecordingArchive::pathOf(const QString& name) const {
    return AudioFileNames::isRecordingName(name) ? layout_.filePath(name) : QString();
}
