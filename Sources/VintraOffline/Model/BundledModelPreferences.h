#pragma once
// The first run on a machine where the user has chosen no model yet: a preferences file that hands the
// bundled recognition model, its voice-activity model and phrase table to both engines as hand-set paths,
// with system audio as the capture source. Written only when the data directory has no preferences file,
// so a user's own choices are never replaced.
#include <QString>

struct BundledModels {
    QString modelFolder;  // "asr.gguf" and "vad.gguf" inside; both engines take the folder as their model
    QString phraseTable;  // the translation engine's table, for finished segments and the live stream
    QString speechExecutable;
};

enum class BundledSeed { written, alreadyChosen };

// Throws std::exception (with its text) when the directory or the file cannot be written.
BundledSeed seedBundledModelPreferences(const QString& dataDirectory, const BundledModels& models);
