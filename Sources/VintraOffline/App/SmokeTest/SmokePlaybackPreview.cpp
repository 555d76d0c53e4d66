#include "App/SmokeTest/SmokePlaybackPreview.h"

#include "Model/AppModel.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"
#include "ZuvuruvUdar/PCMEncoder.h"

#include <QDir>
#include <QFile>

#include <vector>

namespace SmokePlaybackPreview {

namespace {

constexpr uint32_t sampleRate = 16000;
constexpr size_t sampleCount = 1'920'000;  // 120 s
constexpr double recordDuration = 10.0;

const QString& name() {
    static const QString text = QString::fromLatin1(fileName);
    return text;
}

QString recordingsFolder(const AppModel& model) {
    return QDir(model.dataDirectory()).filePath(QStringLiteral("Recordings"));
}

// The whole file or none: a short write takes its part away again.
bool writeSilence(const QString& target) {
    const std::vector<float> silence(sampleCount, 0.0f);
    const QByteArray bytes = PCMEncoder::wav(silence, sampleRate);
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!written) QFile::remove(target);
    return written;
}

void pointAtRecording(Lecture& lecture) {
    lecture.recordingFiles = {name()};
    for (Transcript& record : lecture.records) {
        record.recordingFile = name();
        record.recordingOffset = record.offset;
        record.duration = recordDuration;
    }
}

}  // namespace

QString path(const AppModel& model) {
    return QDir(recordingsFolder(model)).filePath(name());
}

bool install(AppModel& model, QTextStream& console) {
    const std::optional<QUuid> selectedID = model.library().selectedID;
    if (!selectedID) return false;
    Library next = model.library();
    auto lecture = std::find_if(next.lectures.begin(), next.lectures.end(),
                                [&](const Lecture& candidate) { return candidate.id == *selectedID; });
    if (lecture == next.lectures.end()) return false;
    if (!QDir().mkpath(recordingsFolder(model)) || !writeSilence(path(model))) {
        console << "UI_PLAYBACK_PREVIEW_FAILED" << Qt::endl;
        return false;
    }
    pointAtRecording(*lecture);
    model.setLibrary(next);
    if (!model.captureBusy() && model.availableRecordings().contains(name())) {
        QString error;
        if (!model.loadRecording(name(), &error)) model.setErrorMessage(ModelDisplayPrivacy::userFacing(error));
    }
    model.seek(position);
    return true;
}

void showSearch(AppModel& model, const Library& saved) {
    model.setLibrary(saved);
    model.setSearch(QStringLiteral("law of demand"));
    model.reconcileSelection();
}

void undo(AppModel& model, const Library& saved) {
    model.stopPlayback();
    QFile::remove(path(model));  // already gone is as good
    showSearch(model, saved);
}

}  // namespace SmokePlaybackPreview
