#pragma once

#include <QString>
#include <stdexcept>

// A failure of audio capture or of the recording archive. It carries an interface text key (for example
// "capture.systemAudioUnavailable"); what() is that key, so a log line made from it holds no private text.
class CaptureError : public std::runtime_error {
  public:
    explicit CaptureError(const char* key) : std::runtime_error(key) {}
    QString key() const { return QString::fromLatin1(what()); }
};
