// ctest-label: asr
// Declared sizes of a small model file that would drive allocations far beyond the file: each is
// refused with its text in a child process whose address space may grow by at most 1 GB, the way a
// `ulimit -v` caps a user's process. (A plain cap of the test process itself would sit below what its
// threads and arenas already take.)
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "ModelFiles.h"
#include "asr/model/asr_model.h"

namespace korvel_test {
namespace {

using Writer = korvel::testmodels::GgufModelWriter;
constexpr uint64_t kHeadroom = uint64_t(1) << 30;
// Only a guard against a hang: the refusals take milliseconds.
constexpr auto kHangGuard = std::chrono::seconds(120);

uint64_t address_space_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

// What the load reports in the capped child: its runtime_error text, or a description of how it ended.
std::string load_error_capped(const std::string& path) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::close(fds[0]);
        const uint64_t cap = address_space_bytes() + kHeadroom;
        const rlimit limit{cap, cap};
        std::string text;
        if (::setrlimit(RLIMIT_AS, &limit) != 0) {
            text = "setrlimit failed";
        } else {
            try {
                ggml_runtime::BackendManager backend(ggml_runtime::Params{});
                korvel::asr::AsrModel::load(backend, path, korvel::asr::BatchingConfig{});
                text = "(loaded)";
            } catch (const std::runtime_error& e) {
                text = e.what();
            } catch (const std::exception& e) {
                text = std::string("escaped ") + typeid(e).name() + ": " + e.what();
            }
        }
        const ssize_t written = ::write(fds[1], text.data(), text.size());
        ::_exit(written == ssize_t(text.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    bool timed_out = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) continue;
        char buffer[512];
        const ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
        if (n <= 0) break;
        text.append(buffer, size_t(n));
    }
    ::close(fds[0]);
    if (timed_out) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (timed_out) return "still running after the hang guard";
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return text;
}

TEST(DeclaredSizeBounds, SizesBeyondTheFileAreRefusedUnderAMemoryCap) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's shadow memory and allocator cannot live under an address-space cap.
    GTEST_SKIP() << "not under AddressSanitizer";
#endif
    ModelDir dir;
    struct Row {
        const char* file;
        const char* key;
        uint32_t value;
        bool without_filterbank;
        std::string text;
    };
    const Row rows[] = {
        {"layers.gguf", "asr.encoder.n_layers", 2147483647u, false,
         "invalid model geometry: asr.encoder.n_layers=2147483647"},
        {"fft-2-24.gguf", "asr.preprocessor.n_fft", 16777216u, true,
         "invalid model geometry: asr.preprocessor.n_fft=16777216"},
        {"fft-2-30.gguf", "asr.preprocessor.n_fft", 1073741824u, true,
         "invalid model geometry: asr.preprocessor.n_fft=1073741824"},
        {"table.gguf", "asr.encoder.pos_emb_max_len", 16777216u, false,
         "invalid model geometry: asr.encoder.pos_emb_max_len=16777216"},
    };
    for (const Row& r : rows) {
        const std::string path = dir.ctc_model(
            r.file,
            [&](auto&, Writer& w) {
                if (r.without_filterbank) w.skip_tensor("preprocessor.fb");
            },
            [&](Writer& w) { w.set_u32(r.key, r.value); });
        EXPECT_EQ(load_error_capped(path), r.text) << r.key << "=" << r.value;
    }
    // The cap leaves room for a real load.
    EXPECT_EQ(load_error_capped(dir.ctc_model("valid.gguf")), "(loaded)");
}

}  // namespace
}  // namespace korvel_test
