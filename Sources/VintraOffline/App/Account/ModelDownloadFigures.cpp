#include "App/Account/ModelDownloadFigures.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Services/ModelInstaller.h"
#include "ZuvuruvUdar/StrictJson.h"

namespace ModelDownloadFigures {

namespace {

// A double as a whole int64, truncated towards zero; out of range clamps to the nearer end.
std::int64_t truncatedInt64(double value) {
    if (std::isnan(value)) return 0;
    if (doubleFitsInt64(value)) return static_cast<std::int64_t>(value);
    return value > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

QString bytes(std::int64_t count) {
    const std::int64_t n = std::max<std::int64_t>(count, 0);
    const bool giga = n > 999999999;
    const double value = giga ? double(n) / 1000000000.0 : double(n) / 1000000.0;
    // asprintf formats numbers the C way: a point, no grouping, whatever the interface language.
    return QString::asprintf("%.2f %s", value, giga ? "GB" : "MB");
}

QString speed(double bytesPerSecond) {
    if (!(bytesPerSecond > 0)) return QString::fromUtf8("\u2014 MB/s");
    return bytes(truncatedInt64(bytesPerSecond)) + QStringLiteral("/s");
}

double fraction(std::int64_t received, std::int64_t total) {
    if (total < 1) return 0;
    const double value = double(std::max<std::int64_t>(received, 0)) / double(total);
    return std::clamp(value, 0.0, 1.0);
}

long long percent(std::int64_t received, std::int64_t total) {
    return static_cast<long long>(truncatedInt64(fraction(received, total) * 100.0));
}

QString percentText(std::int64_t received, std::int64_t total) {
    return QString::asprintf("%lld%%", percent(received, total));
}

bool modelsDownloaded(bool modelsReady, const ModelInstallProgress& progress) {
    if (modelsReady) return true;
    return progress.total >= 1 && progress.received >= progress.total;
}

CardState cardState(bool modelsReady, bool downloading, bool busy, bool enoughMemory,
                    const ModelInstallProgress& progress) {
    CardState state;
    state.titleKey = modelsReady   ? QStringLiteral("ui.d09ad9d6afa2eca6")
                     : downloading ? QStringLiteral("ui.12ad61e363670f57")
                                   : QStringLiteral("ui.335a9cfee71044f9");
    state.checkMark = modelsReady;
    state.progressSection = downloading || progress.total > 0;
    state.figures = state.progressSection && progress.total >= 1;
    if (downloading) {
        state.action = Action::cancel;
        state.actionKey = QStringLiteral("ui.75f853d938c75c2d");
        state.actionSymbol = QStringLiteral("pause.fill");
    } else if (modelsDownloaded(modelsReady, progress)) {
        state.action = Action::repeat;
        state.actionKey = QStringLiteral("ui.89cee9ed5c1b4863");
        state.actionSymbol = QStringLiteral("gearshape");
    } else {
        state.action = Action::prepare;
        state.actionKey = QStringLiteral("ui.d4b28c35720e327b");
        state.actionSymbol = QStringLiteral("arrow.down.circle");
    }
    // A running download keeps its button so that it can be cancelled.
    state.actionEnabled = enoughMemory && !(busy && !downloading);
    return state;
}

}  // namespace ModelDownloadFigures
