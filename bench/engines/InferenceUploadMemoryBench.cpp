// The inference runtime's memory per upload, in process behind its loopback front, on the bundled tiny
// model and its phrase table. Every figure is a ratio to something measured in the same run:
//   - multipart: the peak growth of the resident set while a body of empty parts ("--b\r\n\r\n\r\n"
//     repeated) is refused, and while a well-formed upload of the same size is split, each over the body's
//     size;
//   - recognition: the peak growth of one upload of 8 kHz PCM over its size; the peak growth of a burst of
//     uploads at once over that of one (the runtime runs two at a time); and what stays resident after
//     the burst over the growth of one upload.
// The peak is the kernel's high-water mark, reset before each measurement (/proc/self/clear_refs).
//
// usage: InferenceUploadMemoryBench [--mib 2] [--burst 6]
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "InferenceService.h"
#include "LibraryInferenceBackend.h"
#include "LoopbackHttp.h"

namespace {

namespace fs = std::filesystem;

const std::string kFixtures = VINTRA_FIXTURE_MODELS_DIR;

long statusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
    return -1;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Runs `work` and returns how far the resident set's peak rose above where it stood, in bytes.
template <typename Work>
double peakGrowth(Work&& work) {
    ::malloc_trim(0);
    resetPeak();
    const long before = statusKb("VmRSS:");
    work();
    return double(statusKb("VmHWM:") - before) * 1024.0;
}

std::string le(uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
    return out;
}

// 8 kHz mono PCM of a voice-like tone of `bytes` data bytes.
std::string wav8k(size_t bytes) {
    std::string data(bytes & ~size_t(1), '\0');
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        const size_t n = i / 2;
        const int16_t v = int16_t(8000.0 * __builtin_sin(double(n) * 0.05) * __builtin_sin(double(n) * 0.0007));
        data[i] = char(uint16_t(v) & 0xFF);
        data[i + 1] = char(uint16_t(v) >> 8);
    }
    return "RIFF" + le(uint32_t(36 + data.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) +
           le(16000, 4) + le(2, 2) + le(16, 2) + "data" + le(uint32_t(data.size()), 4) + data;
}

std::string upload(const std::string& wav) {
    return "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"segment.wav\"\r\n"
           "Content-Type: audio/wav\r\n\r\n" + wav +
           "\r\n--b\r\nContent-Disposition: form-data; name=\"source_language\"\r\n\r\nEnglish\r\n"
           "--b\r\nContent-Disposition: form-data; name=\"target_language\"\r\n\r\nFrench\r\n--b--\r\n";
}

// POSTs `body` without copying it (the copy would count as the runtime's); true for a 200.
bool post(uint16_t port, const std::string& body) {
    namespace asio = boost::asio;
    asio::io_context context;
    asio::ip::tcp::socket socket(context);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    const std::string head = "POST /v1/asr-ast HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             "\r\nContent-Type: multipart/form-data; boundary=b\r\nConnection: close\r\n"
                             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    const std::vector<asio::const_buffer> request{asio::buffer(head), asio::buffer(body)};
    asio::write(socket, request);
    std::string answer;
    boost::system::error_code error;
    char buffer[4096];
    for (size_t n; (n = socket.read_some(asio::buffer(buffer), error)) > 0 || !error;) answer.append(buffer, n);
    return answer.rfind("HTTP/1.1 200", 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    size_t mib = 2;
    size_t burst = 6;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--mib") == 0) mib = std::strtoul(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--burst") == 0) burst = std::strtoul(argv[i + 1], nullptr, 10);
    }
    if (mib < 1 || mib > 32 || burst < 1 || burst > 16) {
        std::fprintf(stderr, "usage: InferenceUploadMemoryBench [--mib 1..32] [--burst 1..16]\n");
        return 64;
    }
    const fs::path folder = fs::temp_directory_path() / ("upload-memory-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder / "models");
    fs::create_symlink(kFixtures + "/tiny-ctc-en.gguf", folder / "models" / "asr.gguf");
    fs::create_symlink(kFixtures + "/silero-vad-v6.gguf", folder / "models" / "vad.gguf");

    auto backend = std::make_unique<inference::LibraryInferenceBackend>(inference::LibraryModels{
        (folder / "models").string(), kFixtures + "/tiny-ctc-en-phrases.tsv", "", (folder / "cache").string()});
    backend->warmup("English", "French");
    auto service = std::make_shared<inference::InferenceService>(std::move(backend), inference::ServiceFaults{});
    const uint16_t port = vintra_test::serveOnLoopback(
        [service](const engine::Request& r, engine::Responder& out) { service->handle(r, out); });

        const size_t bodyBytes = mib * 1024 * 1024;
    const std::string plain = upload(wav8k(bodyBytes - 400));
    std::string hostile;
    while (hostile.size() + 9 <= plain.size()) hostile += "--b\r\n\r\n\r\n";

    bool answered = true;
    const double hostileGrowth =
        peakGrowth([&] { answered &= !post(port, hostile); });
    const double single = peakGrowth([&] { answered &= post(port, plain); });
    const long residentBefore = statusKb("VmRSS:");
    const double together = peakGrowth([&] {
        std::vector<std::future<bool>> uploads;
        for (size_t i = 0; i < burst; ++i)
            uploads.push_back(std::async(std::launch::async,
                                         [&] { return post(port, plain); }));
        for (auto& u : uploads) answered &= u.get();
    });
    const double kept = double(statusKb("VmRSS:") - residentBefore) * 1024.0;
    fs::remove_all(folder);

    const double body = double(plain.size());
    std::printf("upload of %zu MiB (%.1f min at 8 kHz), %zu at once in the burst\n", mib, double(bodyBytes) / 16000.0 / 60.0,
                burst);
    std::printf("  multipart of empty parts, peak growth / body:   %6.2f\n", hostileGrowth / body);
    std::printf("  one recognition, peak growth / body:            %6.2f\n", single / body);
    std::printf("  burst of %2zu, peak growth / one recognition's:  %6.2f\n", burst, together / single);
    std::printf("  resident after the burst / one recognition's:   %6.2f\n", kept / single);
    if (!answered) std::printf("  (some request was not answered as expected)\n");
    return answered ? 0 : 1;
}
