// ctest-label: core
#include <gtest/gtest.h>

#include <vector>

#include "ZuvuruvUdar/ServerSentEvents.h"
#include "ZuvuruvUdar/StrictJson.h"

namespace {

// Feeds the bytes and collects every event returned.
std::vector<ServerSentEvent> feed(ServerSentEventByteDecoder& decoder, const QByteArray& bytes) {
    std::vector<ServerSentEvent> events;
    for (char byte : bytes) {
        if (auto event = decoder.append(static_cast<std::uint8_t>(byte))) events.push_back(*event);
    }
    return events;
}

std::vector<ServerSentEvent> decode(const QByteArray& bytes) {
    ServerSentEventByteDecoder decoder;
    return feed(decoder, bytes);
}

ServerSentEvent event(const char* name, const char* data) {
    return {QString::fromUtf8(name), QString::fromUtf8(data)};
}

}  // namespace

TEST(ServerSentEventsTest, AssemblesEvents) {
    struct Case {
        QByteArray stream;
        std::vector<ServerSentEvent> expected;
    } cases[] = {
        {"event: chunk\ndata: hello\n\n", {event("chunk", "hello")}},
        {"data: a\ndata: b\n\n", {event("message", "a\nb")}},
        {"data\n\n", {event("message", "")}},
        {"data:\n\n", {event("message", "")}},
        {"data:  two\n\n", {event("message", " two")}},
        {"event:\ndata: x\n\n", {event("", "x")}},
        {"event: lonely\n\ndata: next\n\n", {event("message", "next")}},
        {"event: chunk\r\ndata: hi\r\n\r\n", {event("chunk", "hi")}},
        {"data: a\rb\n\n", {event("message", "a\rb")}},
        {": comment\nid: 7\nretry: 10\ndata: x\n\n", {event("message", "x")}},
        {"data: first\n\ndata: second\n\n", {event("message", "first"), event("message", "second")}},
        {"data: \xe4\xbd\xa0\xe5\xa5\xbd\n\n", {event("message", "你好")}},
        // The last event of a stream without a closing blank line is never returned.
        {"data: done\n\ndata: cut off\n", {event("message", "done")}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.stream), c.expected) << c.stream.toStdString();
}

TEST(ServerSentEventsTest, LineLimitOfTheByteDecoder) {
    const QByteArray longest(ServerSentEventParser::limit - 6, 'x');
    EXPECT_EQ(decode("data: " + longest + "\n\n").at(0).data.size(), longest.size());

    ServerSentEventByteDecoder decoder;
    EXPECT_THROW(feed(decoder, "data: " + longest + "y"), ServerSentEventParser::StreamError);

    // The line limit applies before parsing, so even a comment cannot be that long.
    EXPECT_THROW(decode(":" + QByteArray(300000, 'c') + "\n"), ServerSentEventParser::StreamError);
}

TEST(ServerSentEventsTest, EventLimitCountsFieldLinesOnly) {
    ServerSentEventParser parser;
    const QString half = QStringLiteral("data:") + QString(ServerSentEventParser::limit / 2 - 5, u'x');
    EXPECT_FALSE(parser.append(half));
    // A comment does not count toward the total.
    EXPECT_FALSE(parser.append(QStringLiteral(":") + QString(1000, u'c')));
    EXPECT_FALSE(parser.append(half));  // exactly the limit
    EXPECT_THROW(parser.append(QStringLiteral("x")), ServerSentEventParser::StreamError);

    // The counter restarts at every blank line, dispatched or not.
    ServerSentEventParser fresh;
    EXPECT_FALSE(fresh.append(QStringLiteral("id:") + QString(ServerSentEventParser::limit - 3, u'7')));
    EXPECT_FALSE(fresh.append(QString()));  // nothing to dispatch, but the count restarts
    EXPECT_FALSE(fresh.append(half));
    EXPECT_FALSE(fresh.append(half));
    EXPECT_EQ(fresh.append(QString())->data.size(), 2 * (half.size() - 5) + 1);
}

TEST(ServerSentEventsTest, InvalidUtf8FailsTheStream) {
    try {
        decode("data: \xff\xfe\n");
        FAIL() << "expected a decoding error";
    } catch (const JsonDecodeError& error) {
        EXPECT_EQ(error.reason(), "Invalid UTF-8 in subtitle stream");
        EXPECT_TRUE(error.path().empty());
    }
}

TEST(ServerSentEventsTest, StreamErrorDescribesItself) {
    EXPECT_FALSE(ServerSentEventParser::StreamError().errorDescription().isEmpty());
}
