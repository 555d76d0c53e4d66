#pragma once
// The first run on a machine where the user has chosen no model yet: the bundled recognition model, the
// live model, the voice-activity model and the phrase table are copied into the data directory, and a
// preferences file hands those copies to the engines as hand-set paths (the recognition model for records,
// the live model for the live preview, each in a folder with the voice-activity model), with system audio
// as the capture source. The profile so
// depends on nothing outside the data directory: cleaning or moving the checkout it came from leaves it
// working. Nothing is done when the data directory has a preferences file, so a user's own choices are
// never replaced and a later start copies nothing.
#include <QString>

#include "ZuvuruvUdar/FileSystemCalls.h"

// One bundled file as shipped, and the SHA-256 (hex) its content must have.
struct BundledFile {
    QString path;
    QString sha256;
};

struct BundledModels {
    BundledFile recognition;      // records: copied as "asr.gguf"
    BundledFile liveRecognition;  // the live preview: copied as "asr.gguf" of a folder of its own
    BundledFile voiceActivity;    // copied as "vad.gguf" beside each: an engine takes the folder as its model
    BundledFile phraseTable;    // copied as "phrases.tsv": the translation engine's table, for finished
                                // segments and the live stream
    QString speechExecutable;
};

enum class BundledSeed { written, alreadyChosen };

// Where the copies go: the "BundledModel" folder of the data directory, and "BundledLiveModel" for the live
// preview's model.
QString bundledModelFolder(const QString& dataDirectory);
QString bundledLiveModelFolder(const QString& dataDirectory);

// True when the data directory has a preferences file of any content (even one that does not decode: the
// application keeps a rejected one aside), that is when the user's choices are there to keep.
bool preferencesChosen(const QString& dataDirectory);

// Every bundled file is read and checked against its checksum before anything is written; each copy is
// written atomically, and the preferences last. Throws std::exception with its text when a bundled file
// cannot be read or fails its checksum (nothing is written then), and when the folder, a copy or the
// preferences cannot be written (the copies of this call are removed again, and no preferences exist).
BundledSeed seedBundledModelPreferences(const QString& dataDirectory, const BundledModels& models,
                                        const FileSystemCalls& calls = FileSystemCalls::system());
