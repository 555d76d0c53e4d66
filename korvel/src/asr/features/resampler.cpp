#include "korvel/resampler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace korvel::audio {

namespace {

constexpr int kTaps = 32;
constexpr int kCentreTap = 15;  // tap j reads input sample position - 15 + j
constexpr uint64_t kMaxPhases = 2048;
constexpr size_t kMaxReserve = size_t{1} << 26;  // floats reserved up front by resample_audio at most

double sinc(double u) {
    return std::fabs(u) < 1e-12 ? 1.0 : std::sin(M_PI * u) / (M_PI * u);
}

}  // namespace

bool supported_input_sample_rate(int rate) {
    return rate >= 8000 && rate <= 96000;
}

AudioResampler::AudioResampler(int input_rate, int output_rate)
    : input_rate_(input_rate), output_rate_(output_rate) {
    if (!supported_input_sample_rate(input_rate))
        throw std::invalid_argument("input sample rate must be between 8000 and 96000 Hz");
    if (output_rate <= 0) throw std::invalid_argument("output sample rate must be positive");

    gcd_ = std::gcd(static_cast<uint64_t>(input_rate), static_cast<uint64_t>(output_rate));
    const uint64_t L = static_cast<uint64_t>(output_rate) / gcd_;
    exact_phases_ = L <= kMaxPhases;
    phase_count_ = std::min(L, kMaxPhases);

    const double ratio = static_cast<double>(output_rate) / input_rate;
    const double cutoff = ratio < 1.0 ? 0.94 * ratio : 1.0;
    phase_table_.assign(phase_count_ * kTaps, 0.0f);
    std::vector<double> row(kTaps);
    for (uint64_t i = 0; i < phase_count_; ++i) {
        double sum = 0.0;
        for (int j = 0; j < kTaps; ++j) {
            const double x = static_cast<double>(i) / static_cast<double>(phase_count_) - (j - kCentreTap);
            row[j] = std::fabs(x) < 16.0 ? cutoff * sinc(cutoff * x) * (0.5 + 0.5 * std::cos(M_PI * x / 16.0))
                                         : 0.0;
            sum += row[j];
        }
        // Unit DC gain per phase; a degenerate row stays silent.
        if (std::fabs(sum) < 1e-12) continue;
        for (int j = 0; j < kTaps; ++j) phase_table_[i * kTaps + j] = static_cast<float>(row[j] / sum);
    }
}

float AudioResampler::emit_one() const {
    const uint64_t row =
        exact_phases_
            ? source_fraction_ / gcd_
            : static_cast<uint64_t>((static_cast<unsigned __int128>(source_fraction_) * phase_count_) /
                                    static_cast<uint64_t>(output_rate_));
    const float* taps = phase_table_.data() + row * kTaps;
    double acc = 0.0;
    for (int j = 0; j < kTaps; ++j) {
        // Positions before the start repeat the first sample, positions past the end the last one.
        const int64_t wanted = static_cast<int64_t>(source_position_) - kCentreTap + j;
        const uint64_t q =
            static_cast<uint64_t>(std::clamp<int64_t>(wanted, 0, static_cast<int64_t>(input_total_) - 1));
        if (q < history_base_ || q - history_base_ >= history_.size())
            throw std::logic_error("resampler history underflow");
        acc += static_cast<double>(history_[q - history_base_]) * taps[j];
    }
    return static_cast<float>(acc);
}

void AudioResampler::advance() {
    const uint64_t next = source_fraction_ + static_cast<uint64_t>(input_rate_);
    source_position_ += next / static_cast<uint64_t>(output_rate_);
    source_fraction_ = next % static_cast<uint64_t>(output_rate_);
    ++output_total_;
}

void AudioResampler::trim_history() {
    if (source_position_ < kCentreTap || history_base_ >= source_position_ - kCentreTap) return;
    const uint64_t drop = std::min<uint64_t>(history_.size(), source_position_ - kCentreTap - history_base_);
    history_.erase(history_.begin(), history_.begin() + static_cast<ptrdiff_t>(drop));
    history_base_ += drop;
}

void AudioResampler::process(const float* input, size_t n, std::vector<float>* output) {
    if (!output) throw std::invalid_argument("resampler output must not be null");
    if (finished_) throw std::logic_error("cannot append audio after resampler finish");
    if (n == 0) return;
    if (!input) throw std::invalid_argument("resampler input must not be null");
    if (input_rate_ == output_rate_) {
        output->insert(output->end(), input, input + n);
        input_total_ += n;
        output_total_ += n;
        return;
    }
    history_.insert(history_.end(), input, input + n);
    input_total_ += n;
    // Tap 31 reads position + 16, so 17 samples from the position on must have arrived.
    while (source_position_ < input_total_ && input_total_ - source_position_ >= 17) {
        output->push_back(emit_one());
        advance();
    }
    trim_history();
}

void AudioResampler::finish(std::vector<float>* output) {
    if (!output) throw std::invalid_argument("resampler output must not be null");
    if (finished_) return;
    if (input_rate_ != output_rate_ && input_total_ > 0) {
        // round(input_total * out / in), half up, exactly.
        const unsigned __int128 numerator =
            static_cast<unsigned __int128>(input_total_) * output_rate_ * 2 + input_rate_;
        const unsigned __int128 total = numerator / (static_cast<unsigned __int128>(input_rate_) * 2);
        if (total > std::numeric_limits<uint64_t>::max())
            throw std::overflow_error("resampled audio is too large");
        const uint64_t wanted = static_cast<uint64_t>(total);
        while (output_total_ < wanted) {
            output->push_back(emit_one());
            advance();
        }
    }
    history_.clear();
    history_base_ = input_total_;
    finished_ = true;
}

Pcm16Resampler::Pcm16Resampler(int input_rate, int output_rate) : resampler_(input_rate, output_rate) {}

void Pcm16Resampler::append_pcm(std::vector<uint8_t>* output) {
    if (resampled_.size() > (output->max_size() - output->size()) / 2)
        throw std::overflow_error("resampled PCM audio is too large");
    output->reserve(output->size() + 2 * resampled_.size());
    for (float x : resampled_) {
        // 32767, not 32768: full scale maps to +-32767 and never to -32768.
        const auto v = static_cast<int16_t>(std::nearbyint(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
        output->push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xff));
        output->push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
    output_total_ += resampled_.size();
}

void Pcm16Resampler::process(const uint8_t* pcm, size_t bytes, std::vector<uint8_t>* output) {
    if (!output) throw std::invalid_argument("PCM resampler output must not be null");
    if (bytes % 2 != 0) throw std::invalid_argument("signed 16-bit PCM chunk has an odd byte count");
    if (bytes == 0) return;
    if (!pcm) throw std::invalid_argument("PCM resampler input must not be null");
    converted_.resize(bytes / 2);
    for (size_t i = 0; i < converted_.size(); ++i) {
        const auto v = static_cast<int16_t>(static_cast<uint16_t>(pcm[2 * i]) |
                                            (static_cast<uint16_t>(pcm[2 * i + 1]) << 8));
        converted_[i] = static_cast<float>(v) * (1.0f / 32768.0f);
    }
    resampled_.clear();
    resampler_.process(converted_.data(), converted_.size(), &resampled_);
    append_pcm(output);
}

void Pcm16Resampler::finish(std::vector<uint8_t>* output) {
    if (!output) throw std::invalid_argument("PCM resampler output must not be null");
    resampled_.clear();
    resampler_.finish(&resampled_);
    append_pcm(output);
}

std::vector<float> resample_audio(const float* input, size_t n, int input_rate, int output_rate) {
    AudioResampler resampler(input_rate, output_rate);
    std::vector<float> output;
    if (n > 0) {
        const unsigned __int128 estimate = static_cast<unsigned __int128>(n) * output_rate / input_rate + 1;
        output.reserve(static_cast<size_t>(std::min<unsigned __int128>(estimate, kMaxReserve)));
    }
    resampler.process(input, n, &output);
    resampler.finish(&output);
    return output;
}

}  // namespace korvel::audio
