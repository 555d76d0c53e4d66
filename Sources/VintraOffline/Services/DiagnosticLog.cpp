#include "Services/DiagnosticLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <limits>
#include <set>

#include "Services/ActorCall.h"
#include "ZuvuruvUdar/AppBuild.h"
#include "ZuvuruvUdar/CanonicalUuid.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/JSONValue.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"
#include "ZuvuruvUdar/PrivateCommerceFiles.h"

namespace {

const QString channel = QStringLiteral("app");

const QRegularExpression& eventPattern() {
    static const QRegularExpression pattern(QStringLiteral(R"(\A[a-z0-9_]{1,64}\z)"));
    return pattern;
}
const QRegularExpression& operationPattern() {
    static const QRegularExpression pattern(QStringLiteral(R"(\A/[A-Za-z0-9/_-]+\z)"));
    return pattern;
}
const QRegularExpression& namePattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(\A(app|backend|capture)-[0-9TZ.-]+-[a-f0-9]{12}\.clog\z)"));
    return pattern;
}
const QRegularExpression& recipientPattern() {
    static const QRegularExpression pattern(QStringLiteral(R"(\A[a-f0-9]{64}\z)"));
    return pattern;
}
const QRegularExpression& keyIDPattern() {
    static const QRegularExpression pattern(QStringLiteral(R"(\A[a-f0-9]{32}\z)"));
    return pattern;
}

// UTC "yyyy-MM-ddTHH:MM:SSZ" (or with `separator` in place of ":").
QString utcTime(std::int64_t wallMs, char separator) {
    const auto seconds = static_cast<std::time_t>(wallMs >= 0 ? wallMs / 1000 : (wallMs - 999) / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    const std::string format = std::string("%Y-%m-%dT%H") + separator + "%M" + separator + "%SZ";
    char text[40] = {};
    std::strftime(text, sizeof text, format.c_str(), &parts);
    return QString::fromLatin1(text);
}

// Whole seconds times 1000 plus the sub-second part in whole milliseconds, truncated.
std::optional<std::int64_t> milliseconds(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12) return std::nullopt;
    const double whole = std::trunc(seconds);
    return static_cast<std::int64_t>(whole) * 1000 + static_cast<std::int64_t>(std::trunc((seconds - whole) * 1000));
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += written;
    }
    return true;
}

bool existsUnfollowed(const QString& path) {
    struct stat status {};
    return ::fstatat(AT_FDCWD, QFile::encodeName(path).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<QString> memberText(const JSONObject& object, const char* name) {
    const JSONValue* value = object.value(QString::fromLatin1(name));
    if (!value) return std::nullopt;
    if (value->kind() != JSONValue::Kind::string && value->kind() != JSONValue::Kind::integer) return std::nullopt;
    return value->text();
}

std::optional<QByteArray> strictBase64(const QString& text) {
    if (text.isEmpty() || text.size() > 5999 || text.size() % 4 != 0) return std::nullopt;
    for (QChar c : text) {
        if (c.unicode() > 0x7F) return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || (*decoded).isEmpty()) return std::nullopt;
    return *decoded;
}

QString plainValue(QString value) {
    value.remove(QLatin1Char('\r'));
    value.remove(QLatin1Char('\n'));
    value.remove(QChar(0));
    return value;
}

}  // namespace

DiagnosticLog::DiagnosticLog(QString directory, const QString& publicKeyPEM, std::shared_ptr<const ServiceClock> clock)
    : directory_(std::move(directory)), cipher_(publicKeyPEM), clock_(std::move(clock)),
      thread_(std::make_unique<ServiceThread>("DiagnosticLog")) {}

DiagnosticLog::~DiagnosticLog() = default;

QCoro::Task<> DiagnosticLog::record(QString event, QString operation, QString requestID, std::optional<int> status,
                                    std::optional<double> elapsedSeconds) {
    auto body = [this, event, operation, requestID, status, elapsedSeconds]() -> QCoro::Task<> {
        recordNow(event, operation, requestID, status, elapsedSeconds);
        co_return;
    };
    co_await onActor(thread_->context(), body);
}

QCoro::Task<std::vector<EncryptedDiagnosticPart>> DiagnosticLog::parts() {
    auto body = [this]() -> QCoro::Task<std::vector<EncryptedDiagnosticPart>> { co_return partsNow(); };
    co_return co_await onActor(thread_->context(), body);
}

void DiagnosticLog::recordNow(const QString& event, const QString& operation, const QString& requestID,
                              std::optional<int> status, std::optional<double> elapsedSeconds) {
    try {
        if (ModelDisplayPrivacy::containsModelIdentifier(event) ||
            ModelDisplayPrivacy::containsModelIdentifier(operation))
            return;
        if (!eventPattern().match(event).hasMatch()) return;
        if (operation.size() > 128) return;
        if (!operation.isEmpty() && !operationPattern().match(operation).hasMatch()) return;
        if (!requestID.isEmpty() && !parseCanonicalUuid(requestID)) return;

        JSONObject fields{{QStringLiteral("appVersion"), JSONValue(AppBuild::version)},
                          {QStringLiteral("operation"), JSONValue(operation)}};
        if (elapsedSeconds) {
            const auto ms = milliseconds(*elapsedSeconds);
            if (!ms) return;
            fields.insert(QStringLiteral("elapsedMs"), JSONValue(*ms));
        }
        if (status) fields.insert(QStringLiteral("httpStatus"), JSONValue(*status));
        if (!requestID.isEmpty()) fields.insert(QStringLiteral("requestID"), JSONValue(requestID));
        const JSONObject record{
            {QStringLiteral("channel"), JSONValue(channel)},
            {QStringLiteral("event"), JSONValue(event)},
            {QStringLiteral("fields"), JSONValue(fields)},
            {QStringLiteral("level"), JSONValue(status && *status >= 400 ? "WARN" : "INFO")},
            {QStringLiteral("time"), JSONValue(utcTime(clock_->now().wallMs, ':'))},
        };
        const QByteArray line = cipher_.encrypt(record.data(), channel);
        PrivateCommerceFiles::directory(directory_);
        // A current file that can no longer be opened (a link put in its place, its mode widened) is
        // left alone; the event goes to a fresh file instead, so later events are not lost with it.
        if (!append(line) && current_) {
            current_.reset();
            append(line);
        }
    } catch (...) {
        // Dropped without trace: recording must never fail its caller.
    }
}

bool DiagnosticLog::append(const QByteArray& line) {
    const bool fresh = !current_ || currentBytes_ + line.size() > rotationBytes || !existsUnfollowed(*current_);
    if (fresh) {
        current_ = QDir(directory_).filePath(filename(clock_->now().wallMs));
        currentBytes_ = 0;
    }
    UniqueFd file;
    try {
        file = PrivateCommerceFiles::file(*current_, O_WRONLY | O_APPEND | O_CREAT);
    } catch (...) {
        if (fresh) current_.reset();
        return fresh;  // a fresh file that fails is not retried
    }
    if (writeAll(file.get(), line)) currentBytes_ += line.size();
    try {
        prune();
    } catch (...) {
    }
    file.reset();
    return true;
}

void DiagnosticLog::prune() {
    const QStringList files = candidates();
    for (qsizetype i = keptFiles; i < files.size(); ++i) {
        if (current_ && files[i] == *current_) continue;
        ::unlink(QFile::encodeName(files[i]).constData());
    }
}

QStringList DiagnosticLog::candidates() const {
    PrivateCommerceFiles::directory(directory_);
    QDir dir(directory_);
    if (!dir.exists()) throw CommerceError::message(L10n::t("ui.681872f1bc7fdd09"));
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    struct Entry {
        QString path;
        double modified;
    };
    std::vector<Entry> entries;
    for (const QString& name : names) {
        if (!namePattern().match(name).hasMatch()) continue;
        const QString path = dir.filePath(name);
        struct stat status {};
        if (::fstatat(AT_FDCWD, QFile::encodeName(path).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(status.st_mode) || (status.st_mode & PrivateCommerceFiles::forbiddenFileBits) != 0) continue;
        entries.push_back({path, static_cast<double>(status.st_mtim.tv_sec) + status.st_mtim.tv_nsec / 1e9});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.modified > b.modified; });
    QStringList paths;
    for (const Entry& entry : entries) paths << entry.path;
    return paths;
}

std::vector<EncryptedDiagnosticPart> DiagnosticLog::partsNow() const {
    QStringList files = candidates();
    if (files.size() > readFiles) files = files.mid(0, readFiles);
    std::vector<EncryptedDiagnosticPart> parts;
    for (const QString& path : files) {
        const QString source = QFileInfo(path).fileName().section(QLatin1Char('-'), 0, 0);
        auto close = [&](QByteArray& part) {
            QString name = filename(clock_->now().wallMs);
            name.replace(0, 4, source + QLatin1Char('-'));
            parts.push_back({name, part});
            part.clear();
        };
        QByteArray tail;
        {
            UniqueFd file = PrivateCommerceFiles::file(path, O_RDONLY);
            const off_t length = ::lseek(file.get(), 0, SEEK_END);
            if (length < 0) throw std::system_error(errno, std::generic_category());
            const off_t start = length > tailBytes ? length - tailBytes : 0;
            if (::lseek(file.get(), start, SEEK_SET) < 0) throw std::system_error(errno, std::generic_category());
            tail.resize(static_cast<qsizetype>(std::min<off_t>(length, tailBytes)));
            qsizetype got = 0;
            while (got < tail.size()) {
                const ssize_t n = ::read(file.get(), tail.data() + got, static_cast<size_t>(tail.size() - got));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) throw std::system_error(errno, std::generic_category());
                if (n == 0) break;
                got += n;
            }
            tail.resize(got);
            if (length > tailBytes) {
                const qsizetype firstBreak = tail.indexOf('\n');
                if (firstBreak < 0) continue;
                tail.remove(0, firstBreak + 1);
            }
        }
        const qsizetype lastBreak = tail.lastIndexOf('\n');
        if (lastBreak < 0) continue;
        tail.truncate(lastBreak);
        QByteArray part;
        for (const QByteArray& line : tail.split('\n')) {
            if (line.isEmpty() || !validLine(line, source)) continue;
            if (part.size() + line.size() + 1 > partBytes) close(part);
            part += line;
            part += '\n';
        }
        if (!part.isEmpty()) close(part);
    }
    if (parts.empty()) throw CommerceError::message(L10n::t("diagnostic.empty"));
    return parts;
}

QString DiagnosticLog::filename(std::int64_t wallMs) {
    const QString id = freshUuid().toString(QUuid::Id128).left(12).toLower();
    return QStringLiteral("app-") + utcTime(wallMs, '.') + QLatin1Char('-') + id + QStringLiteral(".clog");
}

bool DiagnosticLog::validLine(const QByteArray& line, const QString& channelName) {
    if (line.size() > lineBytes) return false;
    JSONObject object;
    try {
        object = JSONObject::decode(line);
    } catch (...) {
        return false;
    }
    static const std::set<QString> expected = {"v",     "alg", "recipient", "channel", "keyId",
                                               "wrappedKey", "nonce", "tag", "data"};
    std::set<QString> keys;
    for (const auto& member : object) keys.insert(member.first);
    if (keys != expected) return false;
    if (object.value(QStringLiteral("v"))->int64() != 2) return false;
    if (memberText(object, "alg") != QString::fromLatin1(DiagnosticCipher::algorithm)) return false;
    if (memberText(object, "channel") != channelName) return false;
    const auto recipient = memberText(object, "recipient");
    const auto keyID = memberText(object, "keyId");
    if (!recipient || !recipientPattern().match(*recipient).hasMatch()) return false;
    if (!keyID || !keyIDPattern().match(*keyID).hasMatch()) return false;
    for (const char* name : {"wrappedKey", "nonce", "tag", "data"}) {
        const auto text = memberText(object, name);
        const auto bytes = text ? strictBase64(*text) : std::nullopt;
        if (!bytes) return false;
        if (qstrcmp(name, "nonce") == 0 && bytes->size() != 12) return false;
        if (qstrcmp(name, "tag") == 0 && bytes->size() != 16) return false;
    }
    return true;
}

QByteArray DiagnosticLog::form(const std::map<QString, QString>& metadata, const EncryptedDiagnosticPart& part,
                               const QString& boundary) {
    const QByteArray dashes = "--" + boundary.toUtf8();
    QByteArray body;
    for (const auto& [key, value] : metadata) {
        body += dashes + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + key.toUtf8() + "\"\r\n";
        body += "\r\n";
        body += plainValue(value).toUtf8() + "\r\n";
    }
    body += dashes + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + part.filename.toUtf8() + "\"\r\n";
    body += "Content-Type: application/octet-stream\r\n";
    body += "\r\n";
    body += part.bytes + "\r\n";
    body += dashes + "--\r\n";
    return body;
}
