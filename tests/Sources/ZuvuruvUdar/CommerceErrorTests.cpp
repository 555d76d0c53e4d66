// ctest-label: core
#include <gtest/gtest.h>

#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/L10n.h"

TEST(CommerceErrorTest, TransientAndNetworkFailure) {
    struct Case {
        CommerceError error;
        bool transient;
        bool network;
    } cases[] = {
        {CommerceError::service(429, QStringLiteral("m")), true, false},
        {CommerceError::service(500, QStringLiteral("m")), true, false},
        {CommerceError::service(599, QStringLiteral("m")), true, false},
        {CommerceError::service(428, QStringLiteral("m")), false, false},
        {CommerceError::service(499, QStringLiteral("m")), false, false},
        {CommerceError::service(600, QStringLiteral("m")), false, false},
        {CommerceError::service(0, QStringLiteral("m")), false, false},
        {CommerceError::service(-500, QStringLiteral("m")), false, false},
        {CommerceError::network(), true, true},
        {CommerceError::offline(), true, true},
        {CommerceError::timedOut(), true, true},
        {CommerceError::connectionLost(), true, true},
        {CommerceError::serverUnreachable(), true, true},
        {CommerceError::insufficientPhysicalMemory(), false, false},
        {CommerceError::denied(), false, false},
        {CommerceError::message(QStringLiteral("m")), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.transient(), c.transient) << c.error.what() << " " << c.error.serviceCode();
        EXPECT_EQ(c.error.isNetworkFailure(), c.network) << c.error.what();
    }
}

TEST(CommerceErrorTest, Equality) {
    EXPECT_NE(CommerceError::service(401, QStringLiteral("m")), CommerceError::message(QStringLiteral("m")));
    EXPECT_NE(CommerceError::service(401, QStringLiteral("a")),
              CommerceError::service(401, QStringLiteral("b")));
    EXPECT_NE(CommerceError::service(401, QStringLiteral("a")),
              CommerceError::service(402, QStringLiteral("a")));
    EXPECT_EQ(CommerceError::message(QStringLiteral("é")), CommerceError::message(QStringLiteral("e\u0301")));
    EXPECT_EQ(CommerceError::offline(), CommerceError::offline());
    EXPECT_NE(CommerceError::offline(), CommerceError::timedOut());
}

TEST(CommerceErrorTest, Descriptions) {
    EXPECT_EQ(CommerceError::service(401, QStringLiteral("Wrong password")).errorDescription(),
              QStringLiteral("Wrong password"));
    EXPECT_EQ(CommerceError::message(QStringLiteral("Wrong password")).errorDescription(),
              QStringLiteral("Wrong password"));
    EXPECT_EQ(CommerceError::message(QString()).errorDescription(), QString());
    EXPECT_EQ(CommerceError::message(QStringLiteral("https://api.example.com/x")).errorDescription(),
              L10n::display(L10n::t(QStringLiteral("ui.fcb511db37fbf39b"))));
    struct Case {
        CommerceError error;
        const char* key;
    } cases[] = {
        {CommerceError::offline(), "network.offline"},
        {CommerceError::timedOut(), "network.timeout"},
        {CommerceError::connectionLost(), "network.interrupted"},
        {CommerceError::serverUnreachable(), "network.unreachable"},
        {CommerceError::network(), "ui.09ffc99e603d3bd5"},
        {CommerceError::invalidResponse(), "ui.1ee585b330a5ae9e"},
        {CommerceError::invalidConfiguration(), "ui.12524266d50c9167"},
        {CommerceError::insufficientPhysicalMemory(), "models.insufficientPhysicalMemory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.messageText(), L10n::t(QString::fromUtf8(c.key))) << c.key;
        EXPECT_FALSE(c.error.errorDescription().isEmpty()) << c.key;
    }
}
