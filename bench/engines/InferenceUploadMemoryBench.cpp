// The inference runtime's memory per upload, behind its loopback front, on the bundled tiny model with the
// real voice-activity model. Uploads are 8 kHz 16-bit mono PCM (the densest audio per byte of body the
// runtime takes: the most samples for the recogniser to hold), posted English to English.
//
// The baseline of the run is the runtime as it was: the same front and multipart split, the upload
// written to a private temporary file, read whole by the library's reader and recognised from one buffer
// at the file's rate, every request at once, nothing handed back to the system afterwards.
//
// Each measurement runs in a child process of its own that loads the model afresh, so memory one of them
// freed but kept cannot serve another. Printed, for the baseline and now, with their ratio:
//   - one upload: the peak growth of the resident set over the body's size;
//   - a burst of uploads at once: the peak growth over one body's size, and how many were answered 200;
//   - the resident set once the burst is answered over the resident set before it.
// The peak is the kernel's high-water mark, reset before each measurement (/proc/self/clear_refs).
//
// usage: InferenceUploadMemoryBench [--mib 8] [--burst 8]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "EngineRecognizerConfig.h"
#include "InferenceService.h"
#include "LibraryInferenceBackend.h"
#include "LoopbackHttp.h"
#include "Multipart.h"
#include "korvel/asr/recognizer.h"
#include "korvel/wav_reader.h"

namespace {

namespace fs = std::filesystem;

const std::string kFixtures = VINTRA_FIXTURE_MODELS_DIR;

long statusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
    return -1;
}

double residentBytes() { return double(statusKb("VmRSS:")) * 1024.0; }

// The resident set once it has stopped falling (the last threads are still freeing what their requests
// held when the answers arrive), waiting 2 s at most.
double settledResidentBytes() {
    double last = residentBytes();
    for (int i = 0; i < 40; ++i) {
        ::usleep(50'000);
        const double now = residentBytes();
        if (now >= last) return now;
        last = now;
    }
    return last;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// How far the resident set's peak rose above where it stood while `work` ran, in bytes.
double peakGrowth(const std::function<void()>& work) {
    resetPeak();
    const double before = residentBytes();
    work();
    return double(statusKb("VmHWM:")) * 1024.0 - before;
}

std::string le(uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
    return out;
}

// 8 kHz mono PCM of a voice-like tone, `bytes` data bytes.
std::string wav8k(size_t bytes) {
    std::string data(bytes & ~size_t(1), '\0');
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        const double n = double(i / 2);
        const auto v = int16_t(8000.0 * __builtin_sin(n * 0.05) * __builtin_sin(n * 0.0007));
        data[i] = char(uint16_t(v) & 0xFF);
        data[i + 1] = char(uint16_t(v) >> 8);
    }
    return "RIFF" + le(uint32_t(36 + data.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) +
           le(16000, 4) + le(2, 2) + le(16, 2) + "data" + le(uint32_t(data.size()), 4) + data;
}

std::string upload(const std::string& wav) {
    return "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"segment.wav\"\r\n"
           "Content-Type: audio/wav\r\n\r\n" +
           wav +
           "\r\n--b\r\nContent-Disposition: form-data; name=\"source_language\"\r\n\r\nEnglish\r\n"
           "--b\r\nContent-Disposition: form-data; name=\"target_language\"\r\n\r\nEnglish\r\n--b--\r\n";
}

// POSTs `body` without copying it (a copy would count as the runtime's); true for a 200.
bool post(uint16_t port, const std::string& body) {
    namespace asio = boost::asio;
    asio::io_context context;
    asio::ip::tcp::socket socket(context);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    const std::string head = "POST /v1/asr-ast HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             "\r\nContent-Type: multipart/form-data; boundary=b\r\nConnection: close\r\n"
                             "Content-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    const std::vector<asio::const_buffer> request{asio::buffer(head), asio::buffer(body)};
    asio::write(socket, request);
    std::string answer;
    boost::system::error_code error;
    char buffer[4096];
    for (size_t n; (n = socket.read_some(asio::buffer(buffer), error)) > 0 || !error;) answer.append(buffer, n);
    return answer.rfind("HTTP/1.1 200", 0) == 0;
}

// The runtime's handler as it was, recognition and all (translation is not asked for).
class FileUploadRecognition {
  public:
    FileUploadRecognition(const std::string& models, std::string folder)
        : recognizer_(engine::engineRecognizerConfig(engine::resolveModelPaths(models))), folder_(std::move(folder)) {
        recognizer_.warmup();
    }

    void handle(const engine::Request& request, engine::Responder& responder) {
        auto contentType = request[boost::beast::http::field::content_type];
        const auto boundary = engine::multipartBoundary(std::string_view(contentType.data(), contentType.size()));
        const auto parts = boundary ? engine::parseMultipart(request.body(), *boundary) : std::nullopt;
        const auto* file = parts ? engine::findPart(*parts, "file") : nullptr;
        std::vector<float> samples;
        int rate = 0;
        if (!file || !readThroughFile(file->data, samples, rate)) {
            responder.sendJson(400, {{"detail", "INVALID_AUDIO"}});
            return;
        }
        korvel::asr::AsrRequestOptions options;
        options.language = "en-US";
        options.automatic_punctuation = true;
        const korvel::asr::Result result = recognizer_.recognize(samples.data(), samples.size(), options, "en-US", rate);
        const std::string text = result.alternatives.empty() ? std::string() : result.alternatives[0].transcript;
        responder.sendJson(200, {{"text", text}, {"translation", text}});
    }

  private:
    bool readThroughFile(std::string_view wav, std::vector<float>& samples, int& rate) const {
        std::string path = folder_ + "/upload-XXXXXX";
        const int fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0) return false;
        bool written = true;
        for (size_t at = 0; at < wav.size() && written;) {
            const ssize_t n = ::write(fd, wav.data() + at, wav.size() - at);
            if (n < 0 && errno == EINTR) continue;
            written = n > 0;
            if (written) at += size_t(n);
        }
        ::close(fd);
        const bool read = written && korvel::asr::read_wav_mono_16k(path, samples, rate);
        ::unlink(path.c_str());
        return read;
    }

    korvel::asr::Recognizer recognizer_;
    std::string folder_;
};

struct Figures {
    double singleGrowth = 0;
    double burstGrowth = 0;
    double residentBefore = 0;
    double residentAfter = 0;
    int burstServed = 0;
};

enum class Runtime { before, now };
enum class Measure { single, burst };

// In the child: serves `runtime` on loopback, warms it with a short upload and measures.
Figures measure(Runtime runtime, Measure what, const fs::path& folder, const std::string& body, size_t burst) {
    const std::string models = (folder / "models").string();
    engine::Handler handler;
    if (runtime == Runtime::before) {
        auto old = std::make_shared<FileUploadRecognition>(models, folder.string());
        handler = [old](const engine::Request& r, engine::Responder& out) { old->handle(r, out); };
    } else {
        auto backend = std::make_unique<inference::LibraryInferenceBackend>(inference::LibraryModels{
            models, kFixtures + "/tiny-ctc-en-phrases.tsv", "", (folder / "cache").string()});
        backend->warmup("English", "English");
        auto service = std::make_shared<inference::InferenceService>(std::move(backend), inference::ServiceFaults{});
        handler = [service](const engine::Request& r, engine::Responder& out) { service->handle(r, out); };
    }
    const uint16_t port = vintra_test::serveOnLoopback(handler);
    Figures f;
    if (!post(port, upload(wav8k(16000)))) return f;
    if (what == Measure::single) {
        bool served = false;
        f.singleGrowth = peakGrowth([&] { served = post(port, body); });
        if (!served) f.singleGrowth = 0;
        return f;
    }
    f.residentBefore = settledResidentBytes();
    f.burstGrowth = peakGrowth([&] {
        std::vector<std::future<bool>> uploads;
        for (size_t i = 0; i < burst; ++i)
            uploads.push_back(std::async(std::launch::async, [&] { return post(port, body); }));
        for (auto& u : uploads) f.burstServed += u.get();
    });
    f.residentAfter = settledResidentBytes();
    return f;
}

// Runs one measurement in a child process; nothing (all zero) when it failed.
Figures inChild(Runtime runtime, Measure what, const fs::path& folder, const std::string& body, size_t burst) {
    int channel[2];
    if (::pipe(channel) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const Figures f = measure(runtime, what, folder, body, burst);
        const bool sent = ::write(channel[1], &f, sizeof f) == ssize_t(sizeof f);
        std::_Exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    Figures f;
    const bool read = child > 0 && ::read(channel[0], &f, sizeof f) == ssize_t(sizeof f);
    ::close(channel[0]);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    return read ? f : Figures{};
}

double ratio(double a, double b) { return b > 0 ? a / b : 0; }

}  // namespace

int main(int argc, char** argv) {
    size_t mib = 8;
    size_t burst = 8;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--mib") == 0) mib = std::strtoul(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--burst") == 0) burst = std::strtoul(argv[i + 1], nullptr, 10);
    }
    if (mib < 1 || mib > 32 || burst < 1 || burst > 64) {
        std::fprintf(stderr, "usage: InferenceUploadMemoryBench [--mib 1..32] [--burst 1..64]\n");
        return 64;
    }
    const fs::path folder = fs::temp_directory_path() / ("upload-memory-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder / "models");
    fs::create_symlink(kFixtures + "/tiny-ctc-en.gguf", folder / "models" / "asr.gguf");
    fs::create_symlink(kFixtures + "/silero-vad-v6.gguf", folder / "models" / "vad.gguf");

    // The file is the largest the runtime accepts at `mib` MiB with the rest of the body.
    const std::string body = upload(wav8k(mib * 1024 * 1024 - 400));
    const double bodyBytes = double(body.size());
    Figures before, now;
    {
        const Figures single = inChild(Runtime::before, Measure::single, folder, body, burst);
        const Figures many = inChild(Runtime::before, Measure::burst, folder, body, burst);
        before = many;
        before.singleGrowth = single.singleGrowth;
    }
    {
        const Figures single = inChild(Runtime::now, Measure::single, folder, body, burst);
        const Figures many = inChild(Runtime::now, Measure::burst, folder, body, burst);
        now = many;
        now.singleGrowth = single.singleGrowth;
    }
    fs::remove_all(folder);

    std::printf("upload body of %.1f MiB (%.1f min at 8 kHz), bursts of %zu at once\n", bodyBytes / 1048576.0,
                double(mib * 1024 * 1024) / 16000.0 / 60.0, burst);
    std::printf("%-44s %9s %9s %11s\n", "", "before", "now", "now/before");
    auto row = [](const char* what, double a, double b) {
        std::printf("%-44s %9.2f %9.2f %11.2f\n", what, a, b, ratio(b, a));
    };
    row("one upload: peak growth / body", ratio(before.singleGrowth, bodyBytes), ratio(now.singleGrowth, bodyBytes));
    row("burst: peak growth / body", ratio(before.burstGrowth, bodyBytes), ratio(now.burstGrowth, bodyBytes));
    row("resident after the burst / before it", ratio(before.residentAfter, before.residentBefore),
        ratio(now.residentAfter, now.residentBefore));
    std::printf("%-44s %9d %9d\n", "burst: answered 200", before.burstServed, now.burstServed);
    const bool measured = before.singleGrowth > 0 && now.singleGrowth > 0 && before.residentBefore > 0 &&
                          now.residentBefore > 0;
    if (!measured) std::printf("(a measurement failed: an upload was not answered 200)\n");
    return measured ? 0 : 1;
}
