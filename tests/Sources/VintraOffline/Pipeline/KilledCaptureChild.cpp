// The application side of the killed-capture test: captures paced synthetic speech with the recording
// kept into the given data directory, says so on stdout, and runs until it is killed.
#include <gtest/gtest.h>

#include <cstdio>

#include "PipelineHarness.h"

int main(int argc, char** argv) {
    if (argc != 2) return 64;
    testApp();
    PipelineHarness h(QString::fromLocal8Bit(argv[1]));
    h.script->paced = true;
    std::vector<float> speech;
    for (int i = 0; i < 10; ++i) append(speech, syntheticSpeech().samples);
    h.script->microphone = speech;
    AppModel& model = h.start();
    model.toggleCapture();
    // Listening, and library.json names the recording.
    if (!runUntil([&] { return model.listening() && !model.hasUnsavedChanges(); })) return 1;
    std::printf("capturing %s\n", model.recordingFile().value_or(QString()).toUtf8().constData());
    std::fflush(stdout);
    return QCoreApplication::exec();
}
