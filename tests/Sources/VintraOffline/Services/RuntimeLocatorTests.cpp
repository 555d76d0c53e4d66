// ctest-label: core
// Where the inference runtime is found: the optional manifest may name another executable, and a manifest
// that breaks any of its rules is ignored as a whole.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "Services/RuntimeLocator.h"

namespace {

void writeFile(const QString& path, const QByteArray& bytes, bool executable = false) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    if (executable) file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(RuntimeLocator, ManifestNamesTheInferenceExecutableOnlyWhenEveryRuleHolds) {
    struct Case {
        const char* name;
        QByteArray manifest;
        bool usesCustom;
    };
    const Case cases[] = {
        {"valid", R"({"schemaVersion": 1, "inference": "custom/engine"})", true},
        {"valid with the fixed speech path",
         R"({"schemaVersion": 1, "inference": "custom/engine", "speech": "speech/bin/speech-engine"})", true},
        {"version as 1.0", R"({"schemaVersion": 1.0, "inference": "custom/engine"})", true},
        {"other version", R"({"schemaVersion": 2, "inference": "custom/engine"})", false},
        {"version as text", R"({"schemaVersion": "1", "inference": "custom/engine"})", false},
        {"no version", R"({"inference": "custom/engine"})", false},
        {"absolute path", R"({"schemaVersion": 1, "inference": "/custom/engine"})", false},
        {"parent step", R"({"schemaVersion": 1, "inference": "../custom/engine"})", false},
        {"inference not text", R"({"schemaVersion": 1, "inference": 7})", false},
        {"other speech path", R"({"schemaVersion": 1, "inference": "custom/engine", "speech": "x"})", false},
        {"speech not text", R"({"schemaVersion": 1, "inference": "custom/engine", "speech": null})", false},
        {"not an object", R"([1, "custom/engine"])", false},
        {"not JSON", "schemaVersion=1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir bundle;
        const QString runtimes = bundle.path() + "/Resources/runtimes";
        writeFile(runtimes + "/manifest.json", c.manifest);
        writeFile(runtimes + "/custom/engine", "#!/bin/sh\n", true);
        writeFile(runtimes + "/inference/inference-engine", "#!/bin/sh\n", true);
        auto command = RuntimeLocator(bundle.path()).inferenceCommand({});
        ASSERT_TRUE(command.has_value());
        EXPECT_EQ(command->program,
                  runtimes + (c.usesCustom ? "/custom/engine" : "/inference/inference-engine"));
    }
}

}  // namespace
