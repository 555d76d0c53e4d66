#include "Platform/AudioFileOpen.h"

#include <fcntl.h>

#include "Platform/CaptureError.h"
#include "ZuvuruvUdar/RegularFileOpen.h"

UniqueFd openAudioFile(const QString& path) {
    OpenedRegularFile opened = openRegularFile(path, O_RDONLY, 0);
    if (opened.failure != OpenedRegularFile::Failure::none) throw CaptureError("capture.invalidAudio");
    return std::move(opened.file);
}
