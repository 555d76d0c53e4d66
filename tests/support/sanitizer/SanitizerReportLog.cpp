// Linked into every executable and library of the address-sanitizer build. The sanitizers call this once
// per report with its summary line. Besides printing the line, as their own version does, it appends it
// with the executable's path to a file in the folder that VINTRA_SANITIZER_REPORTS names: an engine whose
// output goes to a pipe, or a child that a test only waits for, still leaves its report there, and
// scripts/test fails the run on any. UndefinedBehaviorSanitizer, run beside AddressSanitizer, ignores
// log_path, so this is the one place every report passes through.
//
// The process is about to end: only plain system calls, no allocation.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void writeAll(int fd, const char* text, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, text, size);
        if (written <= 0) return;
        text += written;
        size -= size_t(written);
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void __sanitizer_report_error_summary(const char* summary) {
    std::fprintf(stderr, "%s\n", summary);
    const char* folder = std::getenv("VINTRA_SANITIZER_REPORTS");
    if (!folder || !*folder) return;
    char path[4096];
    const int length = std::snprintf(path, sizeof path, "%s/report.%d", folder, int(::getpid()));
    if (length <= 0 || size_t(length) >= sizeof path) return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char executable[4096];
    const ssize_t size = ::readlink("/proc/self/exe", executable, sizeof executable);
    if (size > 0 && size_t(size) < sizeof executable) writeAll(fd, executable, size_t(size));
    writeAll(fd, ": ", 2);
    writeAll(fd, summary, std::strlen(summary));
    writeAll(fd, "\n", 1);
    ::close(fd);
}
