// Import of long lecture files (44.1 kHz stereo PCM16 WAV) through the application model: speed over
// real time and peak memory above the process's baseline, per length. Each length runs in a child
// process of its own, so one peak does not hide another. On demand:
//   cmake --build <build> --target ImportBench && <build>/bench/ImportBench [minutes ...]   (default 60 240)
// The files are written to $VINTRA_BENCH_DIR (default: the temporary folder) and removed afterwards.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>

#include "PipelineHarness.h"
#include "Services/LargeAllocations.h"

namespace {

constexpr uint32_t kFileRate = 44100;

qint64 peakKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').front().toLongLong();
    return 0;
}

// Speech-like stereo: 2 s voiced, 1 s quiet, written in blocks so the writer itself stays small.
void writeLecture(const QString& path, double seconds) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    const auto frames = static_cast<uint64_t>(seconds * kFileRate);
    const auto dataBytes = static_cast<uint32_t>(frames * 4);
    QByteArray header("RIFF");
    auto u32 = [&header](uint32_t v) {
        for (int b = 0; b < 4; ++b) header.append(static_cast<char>((v >> (8 * b)) & 0xFF));
    };
    auto u16 = [&header](uint16_t v) {
        header.append(static_cast<char>(v & 0xFF));
        header.append(static_cast<char>(v >> 8));
    };
    u32(36 + dataBytes);
    header.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(2);
    u32(kFileRate);
    u32(kFileRate * 4);
    u16(4);
    u16(16);
    header.append("data");
    u32(dataBytes);
    file.write(header);
    QByteArray block;
    for (uint64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kFileRate;
        const bool voiced = std::fmod(t, 3.0) < 2.0;
        const auto s = static_cast<int16_t>(voiced ? 6000 * std::sin(2 * M_PI * 200 * t) : 0);
        for (int c = 0; c < 2; ++c) {
            block.append(static_cast<char>(s & 0xFF));
            block.append(static_cast<char>((s >> 8) & 0xFF));
        }
        if (block.size() >= (1 << 20)) {
            file.write(block);
            block.clear();
        }
    }
    file.write(block);
}

int importOnce(double minutes) {
    const QString folder = qEnvironmentVariable("VINTRA_BENCH_DIR", QDir::tempPath());
    const QString path = folder + QStringLiteral("/import-bench-%1.wav").arg(QCoreApplication::applicationPid());
    writeLecture(path, minutes * 60);
    PipelineHarness h;
    AppModel& model = h.start();
    runUntil([&] { return !model.hasUnsavedChanges(); });
    const qint64 baseline = peakKiB();
    QElapsedTimer timer;
    timer.start();
    model.importFile(path, h.lecture().id);
    runUntil([&] { return !model.importing(); }, 24 * 3600 * 1000);
    const double seconds = timer.elapsed() / 1000.0;
    const qint64 peak = peakKiB();
    QFile::remove(path);
    std::printf("%.0f %.3f %lld %zu\n", minutes, seconds, static_cast<long long>(peak - baseline),
                h.records().size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    keepLargeAllocationsMapped();  // as the application does
    testApp();
    if (argc == 3 && std::string(argv[1]) == "--one") return importOnce(std::atof(argv[2]));
    std::vector<double> lengths;
    for (int i = 1; i < argc; ++i) lengths.push_back(std::atof(argv[i]));
    if (lengths.empty()) lengths = {60, 240};
    std::printf("%10s %12s %14s %10s %16s\n", "minutes", "x_realtime", "peak_MiB", "records", "peak_vs_first");
    double firstPeak = 0;
    for (double minutes : lengths) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--one"), QString::number(minutes)});
        child.waitForFinished(-1);
        const QStringList fields = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(u' ');
        if (fields.size() != 4) {
            std::printf("%10.0f failed: %s\n", minutes, child.readAllStandardError().constData());
            continue;
        }
        const double seconds = fields[1].toDouble();
        const double peakMiB = fields[2].toDouble() / 1024;
        if (firstPeak == 0) firstPeak = peakMiB;
        std::printf("%10.0f %12.1f %14.1f %10d %16.2f\n", minutes, minutes * 60 / seconds, peakMiB,
                    fields[3].toInt(), firstPeak > 0 ? peakMiB / firstPeak : 0);
    }
    return 0;
}
