// ctest-label: diagnostics
// The credential passes of diagnostic redaction beyond the scheme, assignment and JWT shapes: alone,
// inside a JSON fragment, and on their way into an engine log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include "Services/ProcessLog.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"

namespace {

struct Case {
    const char* input;
    const char* expected;
};

const Case cases[] = {
    {"token=abc123 next", "[凭证已隐藏] next"},
    {"Token: 'a b' next", "[凭证已隐藏] next"},
    {"sessionId=s-1;rest", "[凭证已隐藏];rest"},
    {"session_id: 77 rest", "[凭证已隐藏] rest"},
    {"verifyCode=123456 sent", "[凭证已隐藏] sent"},
    {"verificationCode = \"654321\" sent", "[凭证已隐藏] sent"},
    {"Cookie: a=1; b=2\nnext line", "[凭证已隐藏]\nnext line"},
    {"Set-Cookie: sid=xyz; HttpOnly", "[凭证已隐藏]"},
    {"{\"token\":\"t1\",\"sessionId\":\"s1\",\"verifyCode\":\"123456\",\"ok\":1}",
     "{\"[凭证已隐藏],\"[凭证已隐藏],\"[凭证已隐藏],\"ok\":1}"},
    // Names that only contain the words stay, and the earlier passes still come first.
    {"tokenizer=fast", "tokenizer=fast"},
    {"X-Token: Bearer abc.def", "X-Token: [凭证已隐藏]"},
    {"access_token=abc next", "[凭证已隐藏] next"},
    {"cookies are fine", "cookies are fine"},
};

}  // namespace

TEST(DiagnosticRedactionTest, HidesTheTraceScrubbersSecrets) {
    for (const Case& c : cases) {
        EXPECT_EQ(ModelDisplayPrivacy::diagnostic(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
    }
}

TEST(DiagnosticRedactionTest, EngineLogLinesAreRedactedToo) {
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString path = directory.filePath("engine.log");
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    {
        ProcessLog log(path, fds[0]);
        const QByteArray lines = "request token=abc123 sessionId=s9\nSet-Cookie: sid=secret\nverifyCode: 112233\n";
        ASSERT_EQ(::write(fds[1], lines.constData(), static_cast<size_t>(lines.size())), lines.size());
        ::close(fds[1]);
        log.waitForEnd();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    for (const char* secret : {"abc123", "s9", "secret", "112233"}) EXPECT_FALSE(written.contains(secret)) << secret;
    EXPECT_EQ(written.count(QStringLiteral("[凭证已隐藏]")), 4);
    EXPECT_TRUE(written.contains(QStringLiteral("request ")));
}
