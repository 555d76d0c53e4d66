// The model download's two costs on one generated file (1 GiB by default) served by the stand-in over
// TLS on loopback, each beside a baseline measured in the same run:
// - transfer: the ranged download loop (ModelRangeTransfer requests sized as the installer sizes them,
//   appended to one partial file) against one plain GET by a minimal Beast and OpenSSL client writing
//   the same bytes with write(2) in 1 MiB blocks; target ratio (baseline time / loop time) at least 0.7;
// - verification: ModelFiles::digest against a one-pass EVP SHA-256 of the same file read with read(2)
//   in 1 MiB blocks; target ratio at least 0.9.
// It also prints the request sizes used, the client's CPU seconds per GiB (its own thread's) and the
// peak RSS growth during the download (target under 64 MiB: the body is never held in memory).
#include <QCoreApplication>
#include <QTemporaryDir>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Services/DownloadingModelInstaller.h"
#include "Services/ModelFiles.h"
#include "Services/ModelRangeTransfer.h"
#include "commerce/CommerceTestSupport.h"
#include "commerce/FakeCommerceServer.h"
#include "commerce/TestCertificates.h"
#include "commerce/TestServiceConfiguration.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

double seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

double threadCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long peakRssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// Resets the peak so that the next reading covers only what follows.
void resetPeakRss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

int openTarget(const QString& path) {
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
}

// One GET of the whole file, body written with write(2) in 1 MiB blocks.
double plainGet(int port, const std::string& target, int fd, double& cpu) {
    const auto started = Clock::now();
    const double cpuStart = threadCpuSeconds();
    net::io_context io;
    net::ssl::context tls(net::ssl::context::tls_client);
    const QByteArray authority = TestCertificates::shared().authorityPem();
    tls.add_certificate_authority(net::buffer(authority.constData(), static_cast<size_t>(authority.size())));
    tls.set_verify_mode(net::ssl::verify_peer);
    beast::ssl_stream<beast::tcp_stream> stream(io, tls);
    beast::get_lowest_layer(stream).connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"),
                                                                   static_cast<unsigned short>(port)));
    stream.handshake(net::ssl::stream_base::client);
    http::request<http::empty_body> request{http::verb::get, target, 11};
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::accept_encoding, "identity");
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response_parser<http::buffer_body> parser;
    parser.body_limit(boost::none);
    http::read_header(stream, buffer, parser);
    std::vector<char> block(1 << 20);
    while (!parser.is_done()) {
        parser.get().body().data = block.data();
        parser.get().body().size = block.size();
        beast::error_code error;
        http::read(stream, buffer, parser, error);
        if (error && error != http::error::need_buffer) break;
        const size_t got = block.size() - parser.get().body().size;
        if (got > 0 && ::write(fd, block.data(), got) != static_cast<ssize_t>(got)) break;
    }
    cpu = threadCpuSeconds() - cpuStart;
    return seconds(started);
}

QString onePassDigest(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    std::vector<char> block(1 << 20);
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got <= 0) break;
        EVP_DigestUpdate(context, block.data(), static_cast<size_t>(got));
    }
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    ::close(fd);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), 32).toHex());
}

// Both digests read the file from the disk, not from the page cache the download filled.
void dropCache(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication& application = commerceTestApplication();
    (void)application;
    std::int64_t mib = 1024;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--mib") == 0) mib = std::atoll(argv[i + 1]);
    const std::int64_t size = mib * 1048576;
    FakeCommerceServer server;
    std::printf("generating a %lld MiB file and its digest...\n", static_cast<long long>(mib));
    const FakeModelFile file = server.addModelFile("model", size, 11);
    const std::string digest(64, 'a');
    const std::string link = server.fileLink(digest, "model", std::time(nullptr) + 3600);
    QTemporaryDir directory;
    const QString partial = directory.path() + QStringLiteral("/model.part");
    const QString baseline = directory.path() + QStringLiteral("/baseline.bin");

    // Baseline transfer on a thread of its own, so its CPU reading is its own.
    double baselineCpu = 0;
    double baselineSeconds = 0;
    {
        const int fd = openTarget(baseline);
        std::thread client([&] {
            baselineSeconds = plainGet(server.port(), link.substr(link.find("/files/")), fd, baselineCpu);
        });
        client.join();
        ::close(fd);
    }
    ::unlink(QFile::encodeName(baseline).constData());

    // The ranged loop on this thread's event loop, as the delivery thread runs it.
    const ModelRequestSizes sizes;
    std::vector<std::int64_t> requests;
    const int fd = openTarget(partial);
    resetPeakRss();
    const long rssBefore = peakRssKiB();
    const auto started = Clock::now();
    const double cpuStart = threadCpuSeconds();
    std::int64_t offset = 0;
    std::int64_t request = sizes.first;
    while (offset < size) {
        const ModelRange range{offset, std::min(size - offset, request), size};
        const auto began = Clock::now();
        finish(ModelRangeTransfer::run(QUrl(QString::fromStdString(link)), range, fd, {}, testTransport().ssl, {},
                                       [] { return Clock::now(); }, nullptr));
        requests.push_back(range.count);
        offset += range.count;
        request = sizes.next(range.count, seconds(began));
    }
    const double loopCpu = threadCpuSeconds() - cpuStart;
    const double loopSeconds = seconds(started);
    const long rssGrowth = peakRssKiB() - rssBefore;
    ::close(fd);

    dropCache(partial);
    const auto digestStarted = Clock::now();
    const QString digestText = ModelFiles::digest(partial, size, nullptr);
    const double digestSeconds = seconds(digestStarted);
    dropCache(partial);
    const auto onePassStarted = Clock::now();
    const QString onePass = onePassDigest(partial);
    const double onePassSeconds = seconds(onePassStarted);

    const double gib = static_cast<double>(size) / 1073741824.0;
    std::printf("request sizes (MiB):");
    for (std::int64_t r : requests) std::printf(" %.1f", static_cast<double>(r) / 1048576.0);
    std::printf("\n");
    std::printf("transfer: ranged loop %.2f s, plain GET %.2f s, ratio %.2f (target >= 0.7)\n", loopSeconds,
                baselineSeconds, baselineSeconds / loopSeconds);
    std::printf("client CPU: ranged loop %.2f s/GiB, plain GET %.2f s/GiB\n", loopCpu / gib, baselineCpu / gib);
    std::printf("peak RSS growth during the download: %.1f MiB (target < 64)\n", static_cast<double>(rssGrowth) / 1024.0);
    std::printf("verification: ModelFiles::digest %.2f s, one-pass read(2) SHA-256 %.2f s, ratio %.2f (target >= 0.9)\n",
                digestSeconds, onePassSeconds, onePassSeconds / digestSeconds);
    const bool correct = digestText == QString::fromStdString(file.sha256) && onePass == digestText;
    std::printf("digest %s\n", correct ? "matches" : "DIFFERS");
    return correct ? 0 : 1;
}
