// ctest-label: core
#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"
#include "ZuvuruvUdar/RegexText.h"

namespace {

QString label() {
    return L10n::t(QStringLiteral("ui.4c824136643fb137"));
}
QString nothingLeft() {
    return L10n::t(QStringLiteral("ui.fcb511db37fbf39b"));
}

struct Case {
    const char* input;
    QString expected;
};

}  // namespace

TEST(ModelDisplayPrivacyTest, MetadataReplacesUrlsPathsFilesAndModelNames) {
    const Case cases[] = {
        {"see file:///Users/me/a.txt now", QStringLiteral("see [本机路径] now")},
        {"GET https://api.example.com/v1/x?y=1 failed", QStringLiteral("GET [服务地址] failed")},
        {"open \"/home/me/My Models/a\" failed", QStringLiteral("open \"[本机路径]\" failed")},
        {"open /var/lib/x.db failed", QStringLiteral("open [本机路径] failed")},
        {"open C:\\Users\\me\\x.db failed", QStringLiteral("open [本机路径] failed")},
        {"loading model-q4.gguf failed", QStringLiteral("loading [组件文件] failed")},
        {"qwen3-asr-1.7b is not ready", label() + QStringLiteral(" is not ready")},
        {"id m_abcdefghijkl missing", QStringLiteral("id ") + label() + QStringLiteral(" missing")},
        {"local-20240101_mymodel missing", label() + QStringLiteral(" missing")},
        // A slash after a letter, digit or colon is no path.
        {"3/4 done, a/b kept", QStringLiteral("3/4 done, a/b kept")},
        // A family word inside another word is not a model name.
        {"mywhisper stays", QStringLiteral("mywhisper stays")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModelDisplayPrivacy::metadata(QString::fromUtf8(c.input)), c.expected) << c.input;
    }
}

// A slash alone makes no path: markup, fractions and relative names stay, while addresses of any scheme
// and paths that start like paths go.
TEST(ModelDisplayPrivacyTest, UnquotedPathsNeedAPathLikeStart) {
    const Case cases[] = {
        // Markup.
        {"<b>x</b>", QStringLiteral("<b>x</b>")},
        {"Press <i>Start</i> again<br/>", QStringLiteral("Press <i>Start</i> again<br/>")},
        {"</p> closed", QStringLiteral("</p> closed")},
        {"Use <code>/tmp/x</code>", QStringLiteral("Use <code></code>")},
        // Fractions and separators.
        {"1/2 done", QStringLiteral("1/2 done")},
        {"step 3 / 4", QStringLiteral("step 3 / 4")},
        {"and/or (/) //", QStringLiteral("and/or (/) //")},
        // URLs, whatever their scheme.
        {"GET https://api.example.com/v1/x failed", QStringLiteral("GET failed")},
        {"ws://127.0.0.1:8080/v1/stream closed", QStringLiteral("closed")},
        {"see ftp://host/a/b", QStringLiteral("see")},
        // Real paths.
        {"cannot open /home/me/a.wav", QStringLiteral("cannot open")},
        {"cannot open ~/Models/a.wav", QStringLiteral("cannot open")},
        {"cannot run ./tools/x now", QStringLiteral("cannot run now")},
        {"share //server/share/x gone", QStringLiteral("share gone")},
        {"dir=/var/lib/x full", QStringLiteral("dir= full")},
        {"\"/home/me/My Models\" missing", QStringLiteral("missing")},
        {"/usr/lib/libx.so", nothingLeft()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModelDisplayPrivacy::userFacing(QString::fromUtf8(c.input)), c.expected) << c.input;
    }
}

TEST(ModelDisplayPrivacyTest, UserFacingRemovesPlaceholdersAndTidies) {
    const Case cases[] = {
        {"", QString()},
        {"https://api.example.com/v1/login", nothingLeft()},
        {"/usr/lib/libx.so", nothingLeft()},
        {"Could not open \"/Users/me/Models/a b.gguf\"", QStringLiteral("Could not open")},
        // The unquoted path runs to the next white space and takes the closing bracket with it.
        {"Failed (see /tmp/engine.log) later", QStringLiteral("Failed (see later")},
        {"Loading model.gguf failed", QStringLiteral("Loading failed")},
        {"qwen3-asr-1.7b failed to load", label() + QStringLiteral(" failed to load")},
        {"Error: [/tmp/x] ", QStringLiteral("Error: [")},
        {"Error: [ /tmp/x ] ", QStringLiteral("Error")},
        {"：错误，", QStringLiteral("错误")},
        {"  tabs\t\tand   spaces  ", QStringLiteral("tabs and spaces")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModelDisplayPrivacy::userFacing(QString::fromUtf8(c.input)), c.expected) << c.input;
    }
}

TEST(ModelDisplayPrivacyTest, UserFacingRemovesCredentialsButKeepsOrdinaryWords) {
    const Case cases[] = {
        {"Authorization: Bearer abcdefghijklmnop1234 rejected", QStringLiteral("Authorization: rejected")},
        {"header Basic dXNlcjpwYXNzd29yZA== refused", QStringLiteral("header refused")},
        {"password=hunter2 was refused", QStringLiteral("was refused")},
        {"api_key = 'k1 k2' invalid", QStringLiteral("invalid")},
        {"login failed: \"password\": \"hunter2\"", QStringLiteral("login failed")},
        {"token eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl_-x expired",
         QStringLiteral("token expired")},
        // Ordinary words stay.
        {"Upgrade to the basic plan", QStringLiteral("Upgrade to the basic plan")},
        {"Basic plan selected", QStringLiteral("Basic plan selected")},
        {"password: please retry", QStringLiteral("password: please retry")},
        {"Bearer short", QStringLiteral("Bearer short")},
        // The scheme word is case-sensitive.
        {"bearer abcdefghijklmnopqrstuvwxyz", QStringLiteral("bearer abcdefghijklmnopqrstuvwxyz")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModelDisplayPrivacy::userFacing(QString::fromUtf8(c.input)), c.expected) << c.input;
    }
}

TEST(ModelDisplayPrivacyTest, DiagnosticHidesPrivateContentAndCredentials) {
    const Case cases[] = {
        {"{\"transcript\": \"hello\", \"id\": 3}", ModelDisplayPrivacy::privateContentPlaceholder},
        {"sourceText=abc", ModelDisplayPrivacy::privateContentPlaceholder},
        {"X-Token: Bearer abc.def", QStringLiteral("X-Token: [凭证已隐藏]")},
        {"password=\"a b c\" next", QStringLiteral("[凭证已隐藏] next")},
        {"jwt eyJa.bc.de end", QStringLiteral("jwt [凭证已隐藏] end")},
        {"key -----BEGIN PUBLIC KEY----- xyz", ModelDisplayPrivacy::privateContentPlaceholder},
        {"open /tmp/x failed", QStringLiteral("open [本机路径] failed")},
        // A context word that merely contains a private key name is not one.
        {"context: fine", QStringLiteral("context: fine")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModelDisplayPrivacy::diagnostic(QString::fromUtf8(c.input)), c.expected) << c.input;
    }
    EXPECT_EQ(ModelDisplayPrivacy::diagnostic(QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b")),
              ModelDisplayPrivacy::privateContentPlaceholder);
}

TEST(ModelDisplayPrivacyTest, DiagnosticCutsToTwoThousandCharacters) {
    EXPECT_EQ(ModelDisplayPrivacy::diagnostic(QString(5000, u'a')).size(), 2000);
    // Characters are grapheme clusters: an emoji with a skin-tone modifier counts once.
    QString emoji;
    for (int i = 0; i < 2500; ++i) emoji += QStringLiteral("👍🏽");
    EXPECT_EQ(ModelDisplayPrivacy::diagnostic(emoji).size(), 2000 * 4);
}

TEST(ModelDisplayPrivacyTest, ContainsModelIdentifier) {
    EXPECT_TRUE(ModelDisplayPrivacy::containsModelIdentifier(QStringLiteral("m_abcdefghijkl")));
    EXPECT_FALSE(ModelDisplayPrivacy::containsModelIdentifier(QStringLiteral("m_abcde")));
    EXPECT_TRUE(ModelDisplayPrivacy::containsModelIdentifier(QStringLiteral("load Whisper-large")));
    EXPECT_FALSE(ModelDisplayPrivacy::containsModelIdentifier(QStringLiteral("mywhisper")));
    EXPECT_FALSE(ModelDisplayPrivacy::containsModelIdentifier(QString()));
    EXPECT_EQ(ModelDisplayPrivacy::identifiers().size(), 3);
}

TEST(ModelDisplayPrivacyTest, ErrorUsesTheLocalizedDescriptionOrWhat) {
    EXPECT_EQ(ModelDisplayPrivacy::error(CommerceError::message(QStringLiteral("see /tmp/a.log"))),
              QStringLiteral("see"));
    EXPECT_EQ(ModelDisplayPrivacy::error(std::runtime_error("cannot read /tmp/x")),
              QStringLiteral("cannot read"));
}

TEST(RegexTextTest, ReplacementsAreLiteralAndWholeTextChecksAnchored) {
    const QRegularExpression digits = unicodePattern(QStringLiteral("([0-9]+)"));
    EXPECT_EQ(replaceAllLiterally(QStringLiteral("a1b22"), digits, u"\\1$1"), QStringLiteral("a\\1$1b\\1$1"));
    EXPECT_EQ(replaceAllLiterally(QStringLiteral("none"), digits, u"x"), QStringLiteral("none"));
    const QRegularExpression word = wholeTextPattern(QStringLiteral("[a-z]+"));
    EXPECT_TRUE(matchesWholeText(word, u"abc"));
    EXPECT_FALSE(matchesWholeText(word, u"abc\n"));
    EXPECT_FALSE(matchesWholeText(word, u"abc1"));
    // \s is Unicode-aware: the ideographic space separates.
    EXPECT_EQ(replaceAllLiterally(QStringLiteral("a\u3000b"), unicodePattern(QStringLiteral("\\s")), u"_"),
              QStringLiteral("a_b"));
}

TEST(ModelDisplayPrivacyTest, SharedPatternsServeManyThreadsAtOnce) {
    const QString text = QStringLiteral("qwen3 failed at /tmp/x.gguf with Bearer abcdefghijklmnop1234");
    const QString expectedUser = ModelDisplayPrivacy::userFacing(text);
    const QString expectedDiagnostic = ModelDisplayPrivacy::diagnostic(text);
    constexpr int threads = 8;
    std::latch start(threads);
    std::vector<int> mismatches(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < 200; ++i) {
                if (ModelDisplayPrivacy::userFacing(text) != expectedUser) ++mismatches[t];
                if (ModelDisplayPrivacy::diagnostic(text) != expectedDiagnostic) ++mismatches[t];
                if (!ModelDisplayPrivacy::containsModelIdentifier(text)) ++mismatches[t];
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    for (int count : mismatches) EXPECT_EQ(count, 0);
}
