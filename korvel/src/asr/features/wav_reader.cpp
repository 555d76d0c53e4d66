#include "korvel/wav_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>

#include "korvel/wav_format.h"

namespace korvel::asr {

namespace {

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Up to `size` bytes at `offset`; fewer only where the file ends (or shrank meanwhile).
size_t read_at(int fd, uint8_t* into, size_t size, uint64_t offset) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, into + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

}  // namespace

bool read_wav_mono_16k(const std::string& path, std::vector<float>& samples, int& sample_rate) {
    try {
        // Non-blocking, so that a FIFO in the file's place is refused instead of waiting for a writer.
        const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        struct stat status {};
        if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
        const uint64_t file_size = static_cast<uint64_t>(status.st_size);

        std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(file_size, audio::wav_head_limit)));
        head.resize(read_at(file.get(), head.data(), head.size(), 0));
        const audio::WavHead parsed = audio::parse_wav_head(head.data(), head.size(), file_size);
        // A rate that an int cannot hold cannot be reported.
        if (parsed.format.sample_rate > static_cast<uint32_t>(INT32_MAX)) return false;
        if (parsed.status == audio::WavHeadStatus::no_data) {
            samples.clear();
            sample_rate = static_cast<int>(parsed.format.sample_rate);
            return true;
        }
        if (parsed.status != audio::WavHeadStatus::ok) return false;

        // The data is converted in slices, so only the mono result is held whole.
        const audio::WavFormat& format = parsed.format;
        std::vector<float> mono(static_cast<size_t>(format.frames()));
        constexpr uint64_t slice_frames = 16384;
        std::vector<uint8_t> slice;
        uint64_t frames_done = 0;
        while (frames_done < mono.size()) {
            const uint64_t frames = std::min<uint64_t>(slice_frames, mono.size() - frames_done);
            slice.resize(static_cast<size_t>(frames * format.block_align));
            const size_t got = read_at(file.get(), slice.data(), slice.size(),
                                       format.data_offset + frames_done * format.block_align);
            const uint64_t whole = got / format.block_align;
            audio::wav_frames_to_mono(slice.data(), whole, format, mono.data() + frames_done);
            frames_done += whole;
            if (whole < frames) break;
        }
        mono.resize(static_cast<size_t>(frames_done));
        samples = std::move(mono);
        sample_rate = static_cast<int>(format.sample_rate);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace korvel::asr
