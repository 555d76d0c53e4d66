#include "App/SmokeTest/SmokeReport.h"

#include "App/SmokeTest/SmokeSnapshots.h"
#include "App/SmokeTest/SnapshotDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SmokeReport {

namespace {

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
constexpr qsizetype kPngSignatureSize = 8;
// File times come from the kernel's coarse clock, which may trail the wall clock the start time was read
// from by a tick; a write right after the start must not look older than it.
constexpr qint64 kFileClockTickMs = 20;

bool startsWithPngSignature(int fd) {
    char head[kPngSignatureSize];
    qsizetype have = 0;
    while (have < kPngSignatureSize) {
        const ssize_t got = ::read(fd, head + have, size_t(kPngSignatureSize - have));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        have += got;
    }
    return std::equal(head, head + kPngSignatureSize, kPngSignature);
}

QByteArray resultJson(const Outcome& outcome, const SmokeWalkContext& context, qint64 records) {
    QJsonObject result;
    result.insert(QStringLiteral("success"), outcome.success);
    result.insert(QStringLiteral("screenshots"), outcome.present);
    result.insert(QStringLiteral("records"), records);
    result.insert(QStringLiteral("captchaAutoSend"), context.captchaAutoSend);
    result.insert(QStringLiteral("summaryAlerts"), context.summaryAlerts);
    return QJsonDocument(result).toJson(QJsonDocument::Indented);
}

}  // namespace

bool isPresent(const SmokeWalkContext& context, const QString& name) {
    if (!context.written.contains(name) || context.directory.isEmpty()) return false;
    const QByteArray path = QFile::encodeName(QDir(context.directory).filePath(name + QStringLiteral(".png")));
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat status {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
    const bool png = regular && startsWithPngSignature(fd);
    ::close(fd);
    if (!png) return false;
    const qint64 modifiedMs = qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
    return context.startTime.isValid() && modifiedMs + kFileClockTickMs >= context.startTime.toMSecsSinceEpoch();
}

Outcome finish(const SmokeWalkContext& context, qint64 records, QTextStream& console,
               const std::function<void(int)>& exitProcess) {
    Outcome outcome;
    const QStringList expected = SmokeSnapshots::expectedNames(context);
    outcome.expected = int(expected.size());
    for (const QString& name : expected) {
        if (isPresent(context, name)) ++outcome.present;
    }
    outcome.allShot = outcome.present == outcome.expected;
    outcome.success = outcome.allShot && context.captchaAutoSend && context.summaryAlerts;
    // A result that cannot be written leaves nothing behind and changes neither the line nor the exit.
    SnapshotDirectory::writeFile(context.directory, QStringLiteral("result.json"),
                                 resultJson(outcome, context, records));
    console << (outcome.allShot ? "UI_SMOKE_OK" : "UI_SMOKE_FAILED") << " screenshots=" << outcome.present
            << " records=" << records << Qt::endl;
    console.flush();
    if (exitProcess) exitProcess(outcome.allShot ? 0 : 1);
    return outcome;
}

void exitApplication(int code) {
    std::fflush(stdout);
    if (QCoreApplication::instance() == nullptr) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

}  // namespace SmokeReport
