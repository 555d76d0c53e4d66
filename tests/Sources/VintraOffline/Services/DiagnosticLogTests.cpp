// ctest-label: diagnostics
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "Services/DiagnosticLog.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/JSONValue.h"
#include "ZuvuruvUdar/L10n.h"
#include "commerce/CommerceTestSupport.h"
#include "commerce/DiagnosticTestKey.h"
#include "commerce/FakeServiceClock.h"

namespace {

const QString requestID = QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

class DiagnosticLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        commerceTestApplication();
        ASSERT_TRUE(root.isValid());
        directory = root.filePath("Diagnostics");
        clock = std::make_shared<FakeServiceClock>();
        log = std::make_unique<DiagnosticLog>(directory, DiagnosticTestKey::publicPem(), clock);
    }

    void record(const QString& event, const QString& operation = QStringLiteral("/user/info"),
                const QString& id = QString(), std::optional<int> status = std::nullopt,
                std::optional<double> elapsed = std::nullopt) {
        finish(log->record(event, operation, id, status, elapsed));
    }

    QStringList files() const {
        return QDir(directory).entryList({"*.clog"}, QDir::Files | QDir::System, QDir::Name);
    }

    // Every record of every file, opened with the service's key.
    std::vector<JSONObject> records() const {
        std::vector<JSONObject> result;
        for (const QString& name : files()) {
            QFile file(QDir(directory).filePath(name));
            if (QFileInfo(file).isSymLink()) continue;
            if (!file.open(QIODevice::ReadOnly)) continue;
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (line.isEmpty()) continue;
                const auto opened = DiagnosticTestKey::open(line);
                EXPECT_TRUE(opened) << "a line does not open";
                if (opened) result.push_back(JSONObject::decode(opened->plaintext));
            }
        }
        return result;
    }

    // A valid name whose file was written at `wallMs`.
    QString plantFile(std::int64_t wallMs, const QByteArray& bytes, mode_t mode = 0600) {
        QDir().mkpath(directory);
        ::chmod(QFile::encodeName(directory).constData(), 0700);
        const QString path = QDir(directory).filePath(DiagnosticLog::filename(wallMs));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        ::chmod(QFile::encodeName(path).constData(), mode);
        setModified(path, wallMs);
        return path;
    }

    static void setModified(const QString& path, std::int64_t wallMs) {
        struct timeval times[2];
        times[0].tv_sec = times[1].tv_sec = wallMs / 1000;
        times[0].tv_usec = times[1].tv_usec = (wallMs % 1000) * 1000;
        ::lutimes(QFile::encodeName(path).constData(), times);
    }

    QByteArray sealedLine(const QString& channel = QStringLiteral("app"), qsizetype plaintext = 10) const {
        return DiagnosticCipher(DiagnosticTestKey::publicPem()).encrypt(QByteArray(plaintext, 'r'), channel);
    }

    QTemporaryDir root;
    QString directory;
    std::shared_ptr<FakeServiceClock> clock;
    std::unique_ptr<DiagnosticLog> log;
};

mode_t modeOf(const QString& path) {
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 07777;
}

std::vector<EncryptedDiagnosticPart> partsOf(DiagnosticLog& log) {
    return finish(log.parts());
}

}  // namespace

TEST_F(DiagnosticLogTest, FirstRecordStartsAPrivateFileOfItsOwn) {
    const QByteArray planted = sealedLine();
    const QString older = plantFile(clock->now().wallMs - 60000, planted);
    clock->setWallMs(1735787045000);  // 2025-01-02T03:04:05Z
    record("app_start", "");
    const QStringList names = files();
    ASSERT_EQ(names.size(), 2);
    QString fresh;
    for (const QString& name : names) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(\A(app|backend|capture)-[0-9TZ.-]+-[a-f0-9]{12}\.clog\z)"))
                        .match(name)
                        .hasMatch())
            << name.toStdString();
        if (QDir(directory).filePath(name) != older) fresh = name;
    }
    EXPECT_TRUE(fresh.startsWith("app-2025-01-02T03.04.05Z-")) << fresh.toStdString();
    EXPECT_EQ(modeOf(QDir(directory).filePath(fresh)), 0600u);
    EXPECT_EQ(modeOf(directory), 0700u);
    QFile file(older);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), planted);
}

TEST_F(DiagnosticLogTest, KeepsOnlyWellFormedEvents) {
    struct Case {
        QString event, operation, id;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"App_start", "", "", false},
        {QString(65, 'a'), "", "", false},
        {QString(64, 'a'), "", "", true},
        {"request", "relative/path", "", false},
        {"request", "/" + QString(128, 'a'), "", false},
        {"request", "/" + QString(127, 'a'), "", true},
        {"request", "/a", "x", false},
        {"request", "/a", "{" + requestID + "}", false},
        {"request_qwen3_asr", "/a", "", false},
        {"request", "/models/qwen3-asr-1.7b", "", false},
        {"empty_operation", "", "", true},
        {"with_id", "/a", requestID, true},
    };
    int expected = 0;
    for (const Case& c : cases) {
        record(c.event, c.operation, c.id);
        expected += c.kept ? 1 : 0;
    }
    const auto all = records();
    ASSERT_EQ(static_cast<int>(all.size()), expected);
    for (const JSONObject& r : all) {
        const JSONObject fields = r.object("fields");
        EXPECT_EQ(fields.value("appVersion")->text(), QStringLiteral("0.6.3"));
        if (r.value("event")->text() == QStringLiteral("empty_operation")) {
            EXPECT_EQ(fields.value("operation")->text(), QString());
            EXPECT_FALSE(fields.contains("requestID"));
        }
        if (r.value("event")->text() == QStringLiteral("with_id")) EXPECT_EQ(fields.value("requestID")->text(), requestID);
    }
}

TEST_F(DiagnosticLogTest, RecordCarriesLevelStatusAndElapsedTime) {
    clock->setWallMs(1735787045678);
    record("status_399", "/a", "", 399, 1.2345);
    record("status_400", "/a", "", 400);
    record("no_status", "/a");
    const auto all = records();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].value("level")->text(), QStringLiteral("INFO"));
    EXPECT_EQ(all[0].object("fields").value("httpStatus")->int64(), 399);
    EXPECT_EQ(all[0].object("fields").value("elapsedMs")->int64(), 1234);
    EXPECT_EQ(all[0].value("time")->text(), QStringLiteral("2025-01-02T03:04:05Z"));
    EXPECT_EQ(all[0].value("channel")->text(), QStringLiteral("app"));
    EXPECT_EQ(all[1].value("level")->text(), QStringLiteral("WARN"));
    EXPECT_EQ(all[2].value("level")->text(), QStringLiteral("INFO"));
    EXPECT_FALSE(all[2].object("fields").contains("httpStatus"));
    EXPECT_FALSE(all[2].object("fields").contains("elapsedMs"));
    // The plaintext is compact JSON with sorted keys.
    QFile file(QDir(directory).filePath(files().first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto opened = DiagnosticTestKey::open(file.readLine());
    ASSERT_TRUE(opened);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(
                    R"(\A\{"channel":"app","event":"status_399","fields":\{"appVersion":"0\.6\.3","elapsedMs":1234,)"
                    R"("httpStatus":399,"operation":"/a"\},"level":"INFO","time":"[^"]+"\}\z)"))
                    .match(QString::fromUtf8(opened->plaintext))
                    .hasMatch())
        << opened->plaintext.toStdString();
}

TEST_F(DiagnosticLogTest, RotatesPastOneMebibyte) {
    record("first");
    const QString first = QDir(directory).filePath(files().first());
    // Grow the current file to just under the limit; the log counts only what it wrote itself, so
    // rotation is driven by its own appends.
    const qint64 line = QFileInfo(first).size();
    const int needed = static_cast<int>(DiagnosticLog::rotationBytes / line);
    for (int i = 1; i < needed; ++i) record("fill");
    EXPECT_EQ(files().size(), 1);
    record("fill");
    record("fill");
    EXPECT_EQ(files().size(), 2);
    EXPECT_LE(QFileInfo(first).size(), DiagnosticLog::rotationBytes);
}

TEST_F(DiagnosticLogTest, PrunesToTheEightNewestAndLeavesForeignEntries) {
    const std::int64_t now = clock->now().wallMs;
    QStringList planted;
    for (int i = 0; i < 12; ++i) planted << plantFile(now - (i + 10) * 60000, sealedLine());
    const QString widened = plantFile(now - 100 * 60000, sealedLine(), 0644);
    const QString target = root.filePath("outside.clog");
    QFile(target).open(QIODevice::WriteOnly);
    const QString link = QDir(directory).filePath(DiagnosticLog::filename(now - 200 * 60000));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    record("app_start", "");
    const QStringList remaining = files();
    // 8 newest valid files (the current one among them) + the 0644 file + the link.
    EXPECT_EQ(remaining.size(), 10);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(QFile::exists(planted[i]), i < 7) << i;
    EXPECT_TRUE(QFile::exists(widened));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    // Neither is read for upload.
    const auto parts = partsOf(*log);
    qsizetype lines = 0;
    for (const auto& part : parts) lines += part.bytes.count('\n');
    EXPECT_EQ(lines, 8);
}

TEST_F(DiagnosticLogTest, CurrentFileSwappedForALinkMovesToAFreshFile) {
    record("first");
    const QString current = QDir(directory).filePath(files().first());
    const QString target = root.filePath("target");
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("untouched");
    }
    ::chmod(QFile::encodeName(target).constData(), 0600);
    ASSERT_EQ(::unlink(QFile::encodeName(current).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(current).constData()), 0);
    record("second");
    record("third");
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("untouched"));
    EXPECT_TRUE(QFileInfo(current).isSymLink());
    const auto all = records();
    QStringList events;
    for (const auto& r : all) events << *r.value("event")->text();
    EXPECT_TRUE(events.contains("second"));
    EXPECT_TRUE(events.contains("third"));

    // A widened current file is left as it is too.
    const QStringList before = files();
    QString fresh;
    for (const QString& name : before) {
        if (!QFileInfo(QDir(directory).filePath(name)).isSymLink()) fresh = QDir(directory).filePath(name);
    }
    ::chmod(QFile::encodeName(fresh).constData(), 0644);
    const qint64 size = QFileInfo(fresh).size();
    record("fourth");
    EXPECT_EQ(QFileInfo(fresh).size(), size);
    EXPECT_EQ(files().size(), before.size() + 1);
}

TEST_F(DiagnosticLogTest, PartsTakeTheTailsOfValidLines) {
    const std::int64_t now = clock->now().wallMs;
    // 300 KiB of 1000-byte records: the 256 KiB tail starts inside a line, and the file ends unfinished.
    const QByteArray line = sealedLine(QStringLiteral("app"), 600);
    QByteArray big;
    while (big.size() < 300 * 1024) big += line;
    big += line.left(line.size() / 2);
    plantFile(now - 1000, big);
    const auto parts = partsOf(*log);
    qsizetype total = 0;
    for (const auto& part : parts) {
        EXPECT_TRUE(part.filename.startsWith("app-"));
        EXPECT_LE(part.bytes.size(), DiagnosticLog::partBytes);
        for (const QByteArray& l : part.bytes.split('\n')) {
            if (!l.isEmpty()) EXPECT_TRUE(DiagnosticTestKey::open(l));
        }
        total += part.bytes.count('\n');
    }
    // Whole lines that fit in the tail, minus the cut first one.
    const qsizetype tailStart = big.size() - DiagnosticLog::tailBytes;
    const qsizetype firstWhole = big.indexOf('\n', tailStart) + 1;
    const qsizetype lastEnd = big.lastIndexOf('\n') + 1;
    EXPECT_EQ(total, (lastEnd - firstWhole) / line.size());
}

// A sealed line of exactly `bytes` bytes (line feed included): JSON white space before the closing brace.
static QByteArray lineOf(const QByteArray& sealed, qsizetype bytes) {
    QByteArray line = sealed.chopped(2);  // without "}\n"
    line += QByteArray(bytes - line.size() - 2, ' ');
    return line + "}\n";
}

TEST_F(DiagnosticLogTest, PartsSplitAtNinetySixThousandBytesAndSkipBadLines) {
    // 19 lines of 5,000 bytes (95,019 with line feeds) fill a part and the 20th starts the next.
    const QByteArray line = lineOf(sealedLine(QStringLiteral("capture"), 3000), 5001);
    QByteArray content;
    for (int i = 0; i < 20; ++i) {
        content += line;
        if (i == 3) {
            JSONObject extra = JSONObject::decode(line.chopped(1));
            extra.insert("more", JSONValue(1));
            JSONObject longNonce = JSONObject::decode(line.chopped(1));
            longNonce.insert("nonce", JSONValue(QString::fromLatin1(QByteArray(16, 'n').toBase64())));
            JSONObject version3 = JSONObject::decode(line.chopped(1));
            version3.insert("v", JSONValue(3));
            content += extra.data() + '\n' + longNonce.data() + '\n' + version3.data() + '\n';
            content += sealedLine(QStringLiteral("app"));  // channel unlike the file name
            content += lineOf(sealedLine(QStringLiteral("capture")), 8194);  // 8,193 bytes
            content += "\n\n";
        }
    }
    const QString path = plantFile(clock->now().wallMs - 1000, content);
    const QString renamed = QFileInfo(path).path() + "/capture-" + QFileInfo(path).fileName().mid(4);
    ASSERT_TRUE(QFile::rename(path, renamed));
    const auto parts = partsOf(*log);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].bytes.size(), 95019);
    EXPECT_EQ(parts[1].bytes, line);
    for (const auto& part : parts) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(\Acapture-[0-9TZ.-]+-[a-f0-9]{12}\.clog\z)"))
                        .match(part.filename)
                        .hasMatch())
            << part.filename.toStdString();
        EXPECT_NE(part.filename, QFileInfo(renamed).fileName());
    }
    EXPECT_NE(parts[0].filename, parts[1].filename);
    // An 8,192-byte line is still taken.
    QByteArray edge = lineOf(sealedLine(QStringLiteral("app")), 8193);
    EXPECT_TRUE(DiagnosticLog::validLine(edge.chopped(1), "app"));
    EXPECT_FALSE(DiagnosticLog::validLine(lineOf(sealedLine(QStringLiteral("app")), 8194).chopped(1), "app"));
}

TEST_F(DiagnosticLogTest, NothingValidIsEmpty) {
    for (const QByteArray& content : {QByteArray(), QByteArray("{}\nnot json\n")}) {
        QTemporaryDir other;
        DiagnosticLog empty(other.filePath("D"), DiagnosticTestKey::publicPem(), clock);
        if (!content.isEmpty()) {
            QDir().mkpath(other.filePath("D"));
            const QString path = other.filePath("D/" + DiagnosticLog::filename(0));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(content);
            file.close();
            ::chmod(QFile::encodeName(path).constData(), 0600);
        }
        try {
            partsOf(empty);
            ADD_FAILURE() << "parts from nothing";
        } catch (const CommerceError& error) {
            EXPECT_EQ(error, CommerceError::message(L10n::t("diagnostic.empty")));
        }
    }
}

TEST(DiagnosticLogFormTest, BuildsTheExactBodyAndStripsLineBreaksFromValues) {
    const EncryptedDiagnosticPart part{"app-x.clog", "L1\nL2\n"};
    EXPECT_EQ(DiagnosticLog::form({{"b", "2"}, {"a", "1"}}, part, "BND"),
              QByteArray("--BND\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
                         "--BND\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n"
                         "--BND\r\nContent-Disposition: form-data; name=\"file\"; filename=\"app-x.clog\"\r\n"
                         "Content-Type: application/octet-stream\r\n\r\nL1\nL2\n\r\n--BND--\r\n"));
    const QString forged = QStringLiteral("Debian\r\n--BND\r\nContent-Disposition: x") + QChar(0) + "y";
    const QByteArray body = DiagnosticLog::form({{"sysVersion", forged}}, part, "BND");
    EXPECT_TRUE(body.contains("\r\n\r\nDebian--BNDContent-Disposition: xy\r\n"));
    EXPECT_EQ(body.count("--BND\r\n"), 2);
}
