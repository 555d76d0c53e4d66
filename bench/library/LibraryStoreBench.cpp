// The library store on a large library (by default 5000 lectures of 20 short complete records, about
// 20 MB), beside baselines measured in the same run on the same bytes:
// - load against a plain nlohmann::json::parse of the file's bytes;
// - save (over the previous file, which is backed up) against encoding the library plus one plain
//   fsynced write of the encoded bytes; also a save over a file changed behind the store's back, which
//   has to decode it to classify it (what every save cost before).
// Each figure is the median of several rounds. Targets: both ratios under 2.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "ZuvuruvUdar/Library.h"
#include "ZuvuruvUdar/LibraryStore.h"
#include "ZuvuruvUdar/StrictJson.h"

namespace {

constexpr int kRounds = 5;

Library largeLibrary(int lectures) {
    Library library;
    for (int l = 0; l < lectures; ++l) {
        Lecture lecture = Lecture::create(QStringLiteral("Lecture %1: Signals and Systems").arg(l));
        for (int r = 0; r < 20; ++r) {
            lecture.records.append(Transcript::create(
                QStringLiteral("Sentence %1 of the lecture, spoken slowly.").arg(r),
                QStringLiteral("第%1句，讲得很慢。").arg(r), r * 4.0, 3.5));
        }
        library.lectures.append(std::move(lecture));
    }
    library.selectedID = library.lectures.front().id;
    return library;
}

double milliseconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < kRounds; ++i) times.push_back(milliseconds(work));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void plainSyncedWrite(const QString& path, const QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() || ::fsync(fd) != 0) {
        std::fprintf(stderr, "plain write failed\n");
        std::exit(1);
    }
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int lectures = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
    QTemporaryDir directory;
    const Library library = largeLibrary(lectures);

    LibraryStore store(directory.path());
    store.save(library, false);
    QFile file(store.file());
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    file.close();

    const double parse = median([&] { (void)nlohmann::json::parse(bytes.constBegin(), bytes.constEnd()); });
    const double load = median([&] { (void)store.load(); });
    QByteArray encoded;
    const double encode = median([&] { encoded = encodeJsonStrict(library.toJson(), 2); });
    const QString plainPath = QDir(directory.path()).filePath(QStringLiteral("plain.json"));
    const double write = median([&] { plainSyncedWrite(plainPath, encoded); });
    // A store that has read the file, as the application's storage does after its first save.
    const double save = median([&] { store.save(library, false); });
    const double otherStoreSave = median([&] {
        LibraryStore other(directory.path());
        other.save(library, false);
    });
    // A file changed behind the store's back (one more space, same content) must be decoded to be
    // classified: what every save cost before the store remembered its file.
    const double changedFileSave = median([&] {
        QFile changed(store.file());
        changed.open(QIODevice::Append);
        changed.write(" ");
        changed.close();
        store.save(library, false);
    });

    std::printf("library: %d lectures x 20 records, %.1f MB\n", lectures, bytes.size() / 1e6);
    std::printf("%-36s %9s %9s\n", "", "ms", "ratio");
    std::printf("%-36s %9.1f\n", "baseline: nlohmann::json::parse", parse);
    std::printf("%-36s %9.1f %9.2f\n", "load", load, load / parse);
    std::printf("%-36s %9.1f\n", "baseline: encode", encode);
    std::printf("%-36s %9.1f\n", "baseline: fsynced write", write);
    std::printf("%-36s %9.1f %9.2f\n", "save (store knows the file)", save, save / (encode + write));
    std::printf("%-36s %9.1f %9.2f\n", "save (another store, same folder)", otherStoreSave,
                otherStoreSave / (encode + write));
    std::printf("%-36s %9.1f %9.2f\n", "save (file changed: decoded)", changedFileSave,
                changedFileSave / (encode + write));
    return 0;
}
