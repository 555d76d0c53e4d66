#pragma once

#include <QString>

#include <cstdint>

struct ModelInstallProgress;

// The figures and the state of the model download card, from the service model's flags and progress.
namespace ModelDownloadFigures {

// "%.2f MB" below a billion bytes, else "%.2f GB" (decimal units, a point, no grouping); negatives as 0.
QString bytes(std::int64_t count);
// bytes() of the whole bytes per second followed by "/s"; "— MB/s" unless the speed is above 0.
QString speed(double bytesPerSecond);
// received / total in [0, 1]; 0 while the total is unknown, a negative count as 0.
double fraction(std::int64_t received, std::int64_t total);
// The fraction as a whole percentage, truncated.
long long percent(std::int64_t received, std::int64_t total);
QString percentText(std::int64_t received, std::int64_t total);

// The models are ready, or every byte of a known total has arrived.
bool modelsDownloaded(bool modelsReady, const ModelInstallProgress& progress);

enum class Action { prepare, repeat, cancel };

struct CardState {
    QString titleKey;
    bool checkMark = false;
    bool progressSection = false;
    bool figures = false;
    Action action = Action::prepare;
    QString actionKey;
    QString actionSymbol;
    bool actionEnabled = true;
};

CardState cardState(bool modelsReady, bool downloading, bool busy, bool enoughMemory,
                    const ModelInstallProgress& progress);

}  // namespace ModelDownloadFigures
