// ctest-label: engines
// The inference runtime's front against what a hostile or eager client sends: uploads split into more
// parts than any client needs, and more recognitions at once than the runtime has room for.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "FakeInferenceBackend.h"
#include "InferenceService.h"
#include "LoopbackHttp.h"
#include "Multipart.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string field(const std::string& name, const std::string& value) {
    return "--b\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

// A 16 kHz mono PCM WAV of a quarter second of silence.
std::string silentWav() {
    std::string wav = "RIFF____WAVEfmt ";
    auto le = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) wav += static_cast<char>(v >> (8 * i));
    };
    le(16, 4), le(1, 2), le(1, 2), le(16000, 4), le(32000, 4), le(2, 2), le(16, 2);
    wav += "data";
    le(8000, 4);
    return wav + std::string(8000, '\0');
}

// The three parts of an upload with `before` and `after` around them, closed.
std::string upload(const std::string& before, const std::string& after) {
    return before +
           "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"segment.wav\"\r\n"
           "Content-Type: audio/wav\r\n\r\n" +
           silentWav() + "\r\n" + field("source_language", "English") + field("target_language", "French") +
           after + "--b--\r\n";
}

std::string repeated(const std::string& unit, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += unit;
    return out;
}

// A part without headers: its blank line follows the delimiter's line at once.
const std::string kEmptyPart = "--b\r\n\r\n\r\n";

uint16_t fakeInference() {
    auto service = std::make_shared<inference::InferenceService>(
        std::make_unique<inference::FakeInferenceBackend>(inference::FakeFaults{}), inference::ServiceFaults{},
        std::chrono::milliseconds(0));
    return vintra_test::serveOnLoopback(
        [service](const engine::Request& r, engine::Responder& out) { service->handle(r, out); });
}

// Each part costs a record on top of the body, so a body of many small parts is refused as a whole
// instead of being split: an upload needs three parts, and the bound leaves room for a few more.
TEST(InferenceFront, UploadsOfMorePartsThanTheBoundAreRefused) {
    struct Case {
        const char* name;
        std::string body;
        bool accepted;
    };
    const Case cases[] = {
        {"the three parts", upload("", ""), true},
        {"the three parts and 13 fields, the bound", upload("", repeated(field("note", "x"), 13)), true},
        {"parts without headers among them", upload(repeated(kEmptyPart, 6), repeated(kEmptyPart, 7)), true},
        {"the three parts and 14 fields", upload("", repeated(field("note", "x"), 14)), false},
        {"14 parts without headers before them", upload(repeated(kEmptyPart, 14), ""), false},
        {"the file part 20 times", upload(repeated(field("file", "RIFF"), 19), ""), false},
        {"100,000 parts without headers after them", upload("", repeated(kEmptyPart, 100'000)), false},
    };
    const uint16_t port = fakeInference();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(engine::parseMultipart(test.body, "b").has_value(), test.accepted);
        const std::string answer = vintra_test::multipartPost(port, "/v1/asr-ast", test.body);
        if (test.accepted) {
            EXPECT_THAT(answer, StartsWith("HTTP/1.1 200"));
            EXPECT_THAT(answer, HasSubstr(R"("text":"segment of 0.25 s")"));
        } else {
            EXPECT_THAT(answer, StartsWith("HTTP/1.1 400"));
            EXPECT_EQ(vintra_test::replyBody(answer), R"({"detail":"INVALID_REQUEST"})");
        }
    }
}

TEST(InferenceFront, PartsWithoutHeadersHoldTheirData) {
    const auto parts = engine::parseMultipart("--b\r\n\r\nfirst\r\n--b\r\n\r\n\r\n--b--\r\n", "b");
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 2u);
    EXPECT_EQ((*parts)[0].name, "");
    EXPECT_EQ((*parts)[0].data, "first");
    EXPECT_EQ((*parts)[1].data, "");
}

// A backend whose recognitions wait until the test opens it, counting how many are inside at once.
class HeldBackend final : public inference::InferenceBackend {
  public:
    void warmup(const std::string&, const std::string&) override {}
    inference::AsrResult recognize(std::string_view, const std::string&, const std::string&) override {
        std::unique_lock lock(mutex_);
        ++inside_;
        most_ = std::max(most_, inside_);
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        --inside_;
        return {"heard", "entendu"};
    }
    std::string translate(const std::string& text, const std::string&) override { return text; }
    std::string digest(const inference::SummaryRequest&) override { return {}; }
    nlohmann::json summarize(const inference::SummaryRequest&) override { return {}; }

    // Waits (boundedly) until `count` recognitions are inside.
    bool waitInside(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return inside_ == count; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int most() {
        std::lock_guard lock(mutex_);
        return most_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int inside_ = 0;
    int most_ = 0;
    bool open_ = false;
};

// With every turn taken and the queue full, one more upload is answered 503 SERVER_BUSY at once, in the
// form of the server's own busy answer; the waiting ones are recognised in turn, never more at once than
// the bound, and once they are done uploads are served again.
TEST(InferenceFront, RecognitionsBeyondTheRunningAndWaitingBoundAreAnsweredBusy) {
    const inference::RecognitionLimits cases[] = {{1, 0}, {1, 2}, {2, 1}, {3, 3}};
    for (const inference::RecognitionLimits& limits : cases) {
        SCOPED_TRACE(std::to_string(limits.running) + " running, " + std::to_string(limits.waiting) + " waiting");
        auto held = std::make_unique<HeldBackend>();
        HeldBackend& backend = *held;
        auto service = std::make_shared<inference::InferenceService>(std::move(held), inference::ServiceFaults{},
                                                                     std::chrono::milliseconds(0), limits);
        const uint16_t port = vintra_test::serveOnLoopback(
            [service](const engine::Request& r, engine::Responder& out) { service->handle(r, out); });
        const std::string body = upload("", "");
        std::vector<std::future<std::string>> admitted, more;
        // Whatever fails, the held recognitions end before their futures are waited for.
        struct Opener {
            HeldBackend& backend;
            ~Opener() { backend.open(); }
        } opener{backend};
        for (size_t i = 0; i < limits.running; ++i)
            admitted.push_back(std::async(std::launch::async, [&] {
                return vintra_test::multipartPost(port, "/v1/asr-ast", body);
            }));
        ASSERT_TRUE(backend.waitInside(int(limits.running)));
        // The waiting ones and one more: whichever comes last finds the queue full and is answered while
        // the others still wait.
        for (size_t i = 0; i <= limits.waiting; ++i)
            more.push_back(std::async(std::launch::async, [&] {
                return vintra_test::multipartPost(port, "/v1/asr-ast", body);
            }));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        size_t answered = more.size();
        while (answered == more.size() && std::chrono::steady_clock::now() < until) {
            for (size_t i = 0; i < more.size() && answered == more.size(); ++i)
                if (more[i].wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) answered = i;
        }
        ASSERT_LT(answered, more.size()) << "no request was turned away";
        const std::string refused = more[answered].get();
        EXPECT_THAT(refused, StartsWith("HTTP/1.1 503"));
        EXPECT_EQ(vintra_test::replyBody(refused), R"({"detail":"SERVER_BUSY"})");

        backend.open();
        int served = 0;
        for (auto& f : admitted) served += f.get().rfind("HTTP/1.1 200", 0) == 0;
        for (size_t i = 0; i < more.size(); ++i) {
            if (i == answered) continue;
            const std::string answer = more[i].get();
            EXPECT_THAT(answer, StartsWith("HTTP/1.1 200"));
            EXPECT_EQ(vintra_test::replyBody(answer), R"({"text":"heard","translation":"entendu"})");
            served += answer.rfind("HTTP/1.1 200", 0) == 0;
        }
        EXPECT_EQ(served, int(limits.running + limits.waiting));
        EXPECT_EQ(backend.most(), int(limits.running));
        EXPECT_THAT(vintra_test::multipartPost(port, "/v1/asr-ast", body), StartsWith("HTTP/1.1 200"))
            << "the turns are all free again";
    }
}

}  // namespace
