#include "App/SmokeTest/SmokeSnapshots.h"

#include "App/SmokeTest/WindowSnapshot.h"

namespace SmokeSnapshots {

const QStringList& fixedNames() {
    static const QStringList names{
        "live", "live-draft", "subtitles", "subtitles-color-yellow", "subtitles-color-custom",
        "subtitles-large-transparent", "subtitles-small-restored", "library", "export-default",
        "library-playback", "search", "summary", "summary-progress", "important", "settings", "account-login",
        "account-register", "account-captcha", "account-reset", "account-code-sent", "account-change-password",
        "account-change-password-captcha", "diagnostics", "model-download", "model-private-progress", "updates",
        "empty", "long-classroom", "compact"};
    return names;
}

QStringList expectedNames(const SmokeWalkContext& context) {
    return fixedNames() + context.localeSnapshots;
}

void take(SmokeWalkContext& context, const QString& name) {
    if (WindowSnapshot::write(name, context.directory)) context.written.insert(name);
}

}  // namespace SmokeSnapshots
