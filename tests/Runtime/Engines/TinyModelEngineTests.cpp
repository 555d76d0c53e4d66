// ctest-label: engines
// Both engines' real modes on the trained tiny model and held-out espeak-ng speech, spoken to over their
// loopback fronts as the application speaks to them: the inference runtime's asr-ast with the phrase-table
// translator as companion, and the speech engine's realtime sessions with the real voice-activity model.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "HttpServer.h"
#include "InferenceService.h"
#include "LibraryInferenceBackend.h"
#include "LibraryRecognizer.h"
#include "RealSpeech.h"
#include "RealtimeSessionClient.h"
#include "RealtimeService.h"
#include "korvel_nmt_c.h"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using asio::ip::tcp;
using korvel_test::real::Utterance;
using korvel_test::real::WordErrors;

const std::string kKey(64, 'a');
const std::string kRealVad = korvel_test::real::kTinyModelDir + "/silero-vad-v6.gguf";
constexpr size_t kPiece = 1600;      // 100 ms at 16 kHz
constexpr size_t kSideBySide = 8;    // sessions or uploads in flight at once
constexpr size_t kCount = 20;

uint16_t serve(engine::ServerGuards guards, engine::Handler handler) {
    auto server = std::make_shared<engine::HttpServer>(std::move(guards), std::move(handler));
    server->bind(0);
    std::thread([server] { server->serve(); }).detach();
    return server->port();
}

// Runs job(i) for i in [0, count) on kSideBySide threads.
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

struct HeldOut {
    std::vector<Utterance> utterances;
    std::vector<std::vector<int16_t>> pcm;
};

// The first `count` held-out utterances from `first`, synthesised.
HeldOut heldOut(size_t first, size_t count) {
    HeldOut h;
    const std::vector<Utterance> all = korvel_test::real::read_held_out();
    h.utterances.assign(all.begin() + long(first), all.begin() + long(first + count));
    h.pcm.resize(count);
    sideBySide(count, [&](size_t i) { h.pcm[i] = korvel_test::real::synthesise(h.utterances[i]); });
    return h;
}

void expectWordErrorRateAtMost(double bound, const WordErrors& total, const std::string& wrong) {
    EXPECT_LE(total.rate(), bound) << total.errors << " errors in " << total.words << " words:" << wrong;
    std::printf("WER %.2f%% (%d/%d)\n", 100.0 * total.rate(), total.errors, total.words);
}

// ---- the inference runtime ------------------------------------------------------------------------------

std::string le(uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
    return out;
}

std::string wavOf(const std::vector<int16_t>& pcm) {
    const std::string data(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2);
    return "RIFF" + le(uint32_t(36 + data.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) +
           le(16000, 4) + le(32000, 4) + le(2, 2) + le(16, 2) + "data" + le(uint32_t(data.size()), 4) + data;
}

// The words of the held-out sentences in French, for a phrase table whose lines are whole sentences.
std::string inFrench(const std::string& text) {
    static const std::map<std::string, std::string> words = {
        {"zero", "zéro"}, {"one", "un"}, {"two", "deux"}, {"three", "trois"}, {"four", "quatre"},
        {"five", "cinq"}, {"six", "six"}, {"seven", "sept"}, {"eight", "huit"}, {"nine", "neuf"},
        {"red", "rouge"}, {"green", "vert"}, {"blue", "bleu"}, {"yellow", "jaune"}, {"black", "noir"},
        {"white", "blanc"}, {"orange", "orange"}, {"purple", "violet"}, {"monday", "lundi"},
        {"tuesday", "mardi"}, {"wednesday", "mercredi"}, {"thursday", "jeudi"}, {"friday", "vendredi"},
        {"saturday", "samedi"}, {"sunday", "dimanche"}, {"start", "démarrer"}, {"stop", "arrêter"},
        {"open", "ouvrir"}, {"close", "fermer"}, {"next", "suivant"}, {"back", "retour"},
        {"left", "gauche"}, {"right", "droite"}, {"up", "haut"}, {"down", "bas"}, {"lecture", "cours"},
        {"question", "question"}, {"answer", "réponse"}, {"student", "étudiant"}, {"teacher", "professeur"},
        {"page", "page"}, {"chapter", "chapitre"}, {"slide", "diapositive"}, {"example", "exemple"},
        {"number", "nombre"}, {"today", "aujourd'hui"}, {"please", "s'il vous plaît"}};
    std::istringstream in(text);
    std::string out;
    for (std::string w; in >> w;) out += (out.empty() ? "" : " ") + words.at(w);
    return out;
}

std::string nmtTranslate(const std::string& table, const std::string& text) {
    korvel_nmt_model_options model{sizeof(korvel_nmt_model_options), table.c_str(), 65536};
    korvel_nmt_config config{sizeof(korvel_nmt_config), nullptr, &model, nullptr, nullptr};
    korvel_nmt_translator* t = nullptr;
    EXPECT_EQ(korvel_nmt_create(&config, &t), KORVEL_NMT_OK);
    const char* texts[] = {text.c_str()};
    korvel_nmt_result* r = nullptr;
    EXPECT_EQ(korvel_nmt_translate(t, texts, 1, "en-US", "fr-FR", &r), KORVEL_NMT_OK);
    std::string out = korvel_nmt_result_text(r, 0);
    korvel_nmt_result_destroy(r);
    korvel_nmt_destroy(t);
    return out;
}

// A folder holding the model (with the real voice-activity model beside it) and the phrase table.
class Scratch {
  public:
    explicit Scratch(const std::vector<Utterance>& sentences)
        : path_(fs::temp_directory_path() / ("tiny-engines-" + std::to_string(::getpid()))) {
        fs::create_directories(path_ / "models");
        fs::copy_file(korvel_test::real::kTinyModel, path_ / "models" / "asr.gguf");
        fs::copy_file(kRealVad, path_ / "models" / "vad.gguf");
        std::ofstream table(path_ / "phrases.tsv");
        for (const Utterance& u : sentences) table << u.text << "\tfr-FR\t" << inFrench(u.text) << "\n";
        fs::create_directories(path_ / "cache");
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  private:
    fs::path path_;
};

// POST /v1/asr-ast of one WAV, English to French; the reply's JSON body.
nlohmann::json asrAst(uint16_t port, const std::string& wav) {
    const std::string b = "tinyboundary";
    const std::string body = "--" + b +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"segment.wav\"\r\n"
                             "Content-Type: audio/wav\r\n\r\n" + wav + "\r\n--" + b +
                             "\r\nContent-Disposition: form-data; name=\"source_language\"\r\n\r\nEnglish\r\n--" +
                             b + "\r\nContent-Disposition: form-data; name=\"target_language\"\r\n\r\nFrench\r\n--" +
                             b + "--\r\n";
    const std::string request = "POST /v1/asr-ast HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nContent-Type: multipart/form-data; boundary=" + b +
                                "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body;
    asio::io_context context;
    tcp::socket socket(context);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    asio::write(socket, asio::buffer(request));
    std::string answer;
    boost::system::error_code error;
    char buffer[4096];
    for (size_t n; (n = socket.read_some(asio::buffer(buffer), error)) > 0 || !error;) answer.append(buffer, n);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    const size_t start = answer.find("\r\n\r\n");
    return nlohmann::json::parse(start == std::string::npos ? "null" : answer.substr(start + 4), nullptr, false);
}

TEST(TinyModelEngines, InferenceRuntimeTranscribesHeldOutSegmentsAndTranslatesWhatItHeard) {
    const HeldOut h = heldOut(0, kCount);
    // The table knows every spoken sentence whole; the reply carries the table's translation of what was heard.
    Scratch s(h.utterances);
    auto backend = std::make_unique<inference::LibraryInferenceBackend>(
        inference::LibraryModels{s / "models", s / "phrases.tsv", "", s / "cache"});
    backend->warmup("English", "French");
    auto service = std::make_shared<inference::InferenceService>(std::move(backend), inference::ServiceFaults{});
    const uint16_t port =
        serve({}, [service](const engine::Request& r, engine::Responder& out) { service->handle(r, out); });

    std::vector<nlohmann::json> replies(kCount);
    sideBySide(kCount, [&](size_t i) { replies[i] = asrAst(port, wavOf(h.pcm[i])); });

    WordErrors total;
    std::string wrong;
    for (size_t i = 0; i < kCount; ++i) {
        ASSERT_TRUE(replies[i].is_object()) << "reply " << i;
        const std::string text = replies[i].value("text", "");
        EXPECT_EQ(replies[i].value("translation", ""), nmtTranslate(s / "phrases.tsv", text)) << text;
        const WordErrors e = korvel_test::real::word_errors(h.utterances[i].text, text);
        if (e.errors > 0) wrong += "\n  \"" + h.utterances[i].text + "\" -> \"" + text + "\"";
        total += e;
    }
    expectWordErrorRateAtMost(0.10, total, wrong);
}

// ---- the speech engine ----------------------------------------------------------------------------------

// One realtime session: the pieces in order, then "end"; the texts of every final, joined.
std::string sessionFinals(uint16_t port, const std::vector<int16_t>& pcm) {
    std::string finals;
    bool last = false;
    for (const nlohmann::json& m : vintra_test::realtimeSession(port, kKey, pcm, kPiece)) {
        EXPECT_NE(m.value("type", ""), "error") << m.dump();
        if (m.value("type", "") != "final") continue;
        const std::string text = m.value("text", "");
        if (!text.empty()) finals += (finals.empty() ? "" : " ") + text;
        last = m.value("last", false);
    }
    EXPECT_TRUE(last) << "the session ends with its last final";
    return finals;
}

bool waitReady(const speech::StreamRecognizer& r) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!r.ready() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return r.ready();
}

// Each session speaks two held-out sentences, each followed by 2 s of silence, so the voice activity
// ends the first one inside the session.
TEST(TinyModelEngines, SpeechEngineSessionsIn100MsFramesKeepTheSpokenWords) {
    constexpr size_t kPerSession = 2;
    const HeldOut h = heldOut(kCount, kCount * kPerSession);
    std::string failed;
    engine::EngineModelPaths paths;
    paths.model = korvel_test::real::kTinyModel;
    paths.vad = kRealVad;
    auto recognizer = std::make_shared<speech::LibraryRecognizer>(paths, [&](const std::string& t) { failed = t; });
    ASSERT_TRUE(waitReady(*recognizer)) << failed;
    const uint16_t port = serve({kKey}, [service = std::make_shared<speech::RealtimeService>(recognizer)](
                                            const engine::Request& r, engine::Responder& out) { service->handle(r, out); });

    std::vector<std::vector<int16_t>> audio(kCount);
    std::vector<std::string> references(kCount);
    for (size_t s = 0; s < kCount; ++s) {
        for (size_t k = 0; k < kPerSession; ++k) {
            const std::vector<int16_t>& one = h.pcm[s * kPerSession + k];
            audio[s].insert(audio[s].end(), one.begin(), one.end());
            audio[s].insert(audio[s].end(), 32000, int16_t(0));
            references[s] += (references[s].empty() ? "" : " ") + h.utterances[s * kPerSession + k].text;
        }
    }
    std::vector<std::string> finals(kCount);
    sideBySide(kCount, [&](size_t s) { finals[s] = sessionFinals(port, audio[s]); });

    WordErrors total;
    std::string wrong;
    for (size_t s = 0; s < kCount; ++s) {
        const WordErrors e = korvel_test::real::word_errors(references[s], finals[s]);
        EXPECT_FALSE(finals[s].empty()) << "session " << s << " heard nothing";
        if (e.errors > 0) wrong += "\n  \"" + references[s] + "\" -> \"" + finals[s] + "\"";
        total += e;
    }
    expectWordErrorRateAtMost(0.10, total, wrong);
}

}  // namespace
