// ctest-label: asr-real
// The speech engine's real mode on the bundled live model (the cache-aware RNN-T) with the real
// voice-activity model: twenty realtime sessions over the WebSocket front, each speaking ten held-out
// sentences with 2 s of silence after each, in 100 ms frames.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "HttpServer.h"
#include "LibraryRecognizer.h"
#include "RealSpeech.h"
#include "RealtimeService.h"
#include "RealtimeSessionClient.h"

namespace {

using korvel_test::real::Utterance;
using korvel_test::real::WordErrors;

const std::string kKey(64, 'a');
constexpr size_t kPiece = 1600;  // 100 ms at 16 kHz
constexpr size_t kSessions = 20;
constexpr size_t kPerSession = 10;
constexpr size_t kSideBySide = 8;

template <typename Job>
void sideBySide(size_t count, Job job) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (size_t w = 0; w < kSideBySide; ++w)
        workers.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < count;) job(i);
        });
    for (std::thread& t : workers) t.join();
}

bool waitReady(const speech::StreamRecognizer& r) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!r.ready() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return r.ready();
}

// The committed model gives 1.18% here, as in the library's live streams with the same settings, whose
// figure moves with where the speech falls against the encoder frames (0.90-1.81% after 10 to 70 ms of
// silence).
TEST(TinyLiveModelEngine, TwentySessionsIn100MsFramesKeepAtMostTwoAndAHalfPercentWordErrors) {
    const std::vector<Utterance> held = korvel_test::real::read_held_out();
    ASSERT_EQ(held.size(), kSessions * kPerSession);
    std::vector<std::vector<int16_t>> pcm(held.size());
    sideBySide(held.size(), [&](size_t i) { pcm[i] = korvel_test::real::synthesise(held[i]); });

    std::string failed;
    engine::EngineModelPaths paths;
    paths.model = korvel_test::real::kLiveModel;
    paths.vad = korvel_test::real::kVadModel;
    auto recognizer = std::make_shared<speech::LibraryRecognizer>(paths, [&](const std::string& t) { failed = t; });
    ASSERT_TRUE(waitReady(*recognizer)) << failed;
    auto server = std::make_shared<engine::HttpServer>(
        engine::ServerGuards{kKey}, [service = std::make_shared<speech::RealtimeService>(recognizer)](
                                        const engine::Request& r, engine::Responder& out) { service->handle(r, out); });
    server->bind(0);
    std::thread([server] { server->serve(); }).detach();

    std::vector<std::vector<int16_t>> audio(kSessions);
    std::vector<std::string> references(kSessions);
    for (size_t s = 0; s < kSessions; ++s) {
        for (size_t k = 0; k < kPerSession; ++k) {
            const size_t i = s * kPerSession + k;
            audio[s].insert(audio[s].end(), pcm[i].begin(), pcm[i].end());
            audio[s].insert(audio[s].end(), 32000, int16_t(0));
            references[s] += (references[s].empty() ? "" : " ") + held[i].text;
        }
    }
    std::vector<std::string> finals(kSessions);
    std::vector<size_t> partials(kSessions, 0);
    sideBySide(kSessions, [&](size_t s) {
        for (const nlohmann::json& m : vintra_test::realtimeSession(server->port(), kKey, audio[s], kPiece)) {
            EXPECT_NE(m.value("type", ""), "error") << m.dump();
            if (m.value("type", "") == "partial") ++partials[s];
            if (m.value("type", "") != "final" || m.value("text", "").empty()) continue;
            finals[s] += (finals[s].empty() ? "" : " ") + m.value("text", "");
        }
    });

    WordErrors total;
    std::string wrong;
    for (size_t s = 0; s < kSessions; ++s) {
        EXPECT_GE(partials[s], kPerSession) << "session " << s << " showed its words while they were spoken";
        const WordErrors e = korvel_test::real::word_errors(references[s], finals[s]);
        if (e.errors > 0) wrong += "\n  \"" + references[s] + "\" -> \"" + finals[s] + "\"";
        total += e;
    }
    EXPECT_LE(total.rate(), 0.025) << total.errors << " errors in " << total.words << " words:" << wrong;
    std::printf("WER %.2f%% (%d/%d)\n", 100.0 * total.rate(), total.errors, total.words);
}

}  // namespace
