#include "asr/diarization/diar_stream.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "korvel/mel_frames.h"

namespace korvel::asr {

namespace {

// The fixed segmentation of compacted frames.
DiarSegmentationCfg compaction_cfg() {
    DiarSegmentationCfg c;
    c.onset = 0.641f;
    c.offset = 0.561f;
    c.pad_onset = 0.229;
    c.pad_offset = 0.079;
    c.min_duration_on = 0.511;
    c.min_duration_off = 0.296;
    return c;
}

constexpr float kSilentBelow = 0.561f;

}  // namespace

DiarStream::DiarStream(DiarModel& m, const DiarGeometry& g)
    : model(m),
      geometry(g),
      n_spk(m.sortformer.config().num_speakers),
      subsampling(m.sortformer.config().encoder.subsampling_factor),
      seconds_per_frame(double(m.sortformer.config().encoder.subsampling_factor) *
                        double(m.sortformer.config().window_stride)),
      aosc(g, m.sortformer.config().scoring, n_spk, m.sortformer.config().encoder.d_model),
      birth_gate(n_spk),
      n_mels(m.mel.config().n_mels) {
    geometry.validate(n_spk, m.sortformer.config().scoring.spkcache_sil_frames_per_spk,
                      m.sortformer.config().encoder.pos_emb_max_len);
}

void DiarStream::ensure_mel() {
    const int64_t produced = produce_new_mel_frames(model.mel, audio, audio_start, mel_end(), scratch_);
    if (produced > 0) mel.insert(mel.end(), scratch_.begin(), scratch_.end());
}

void DiarStream::feed_audio(const float* samples, size_t n) {
    if (finished) return;
    audio.insert(audio.end(), samples, samples + n);
    ensure_mel();
    while (run_one_chunk(false, false)) {
    }
}

void DiarStream::finish() {
    if (finished) return;
    finished = true;
    if (!(audio.empty() && audio_start == 0)) {
        const MelSpecConfig& c = model.mel.config();
        if (c.n_fft >= 2) {
            // A decaying tail lets the last frames form without a hard cut to zero.
            float v = audio.empty() ? 0.0f : audio.back();
            for (int i = 0; i < c.n_fft / 2; ++i) {
                v *= c.preemph;
                audio.push_back(v);
            }
        }
        ensure_mel();
    }
    while (run_one_chunk(true, true)) {
    }
}

void DiarStream::flush_available(long long target) {
    while (frame_count() < target) {
        if (!run_one_chunk(true, false)) return;
    }
}

bool DiarStream::run_ready_chunks(bool force) {
    while (run_one_chunk(force, force)) {
    }
    return false;
}

bool DiarStream::run_one_chunk(bool force, bool final) {
    const int64_t b = subsampling, d = mel_frontier, a = mel_end();
    const int64_t left = int64_t(geometry.chunk_left_context) * b, right = int64_t(geometry.chunk_right_context) * b;
    int64_t e = d + int64_t(geometry.chunk_len) * b;
    if (force) {
        e = std::min(e, a);
        if (!final) e -= (e - d) % b;
        if (e <= d) return false;
    } else if (a < e + right) {
        return false;
    }
    const int64_t lc = std::min(d, left), rc = std::min(a - e, right);
    const int64_t first = d - lc, m = e + rc - first;
    if (m < 1) return false;
    if (first < mel_start) throw std::runtime_error("DiarStream: mel window trimmed too aggressively");

    const float* window = mel.data() + size_t(first - mel_start) * size_t(n_mels);
    SortformerModel::ChunkOutput out = model.sortformer.run_chunk(
        window, int(m), aosc.spkcache_frames > 0 ? aosc.spkcache_embs.data() : nullptr, aosc.spkcache_frames,
        aosc.fifo_frames > 0 ? aosc.fifo_embs.data() : nullptr, aosc.fifo_frames);
    const int ctx_left = int(std::round(double(lc) / double(b)));
    const int ctx_right = int(std::ceil(double(rc) / double(b)));
    const std::vector<float> probs = aosc.update(out.chunk_embs.data(), out.n_chunk_frames, out.preds.data(),
                                                 ctx_left, ctx_right);
    birth_gate.append(probs, frame_probs);
    maybe_compact();
    mel_frontier = e;

    // Keep only what the next chunk can need: its left context and the samples of that frame's window.
    const int64_t keep = std::max<int64_t>(0, e - left);
    if (keep > mel_start) {
        mel.erase(mel.begin(), mel.begin() + long(size_t(keep - mel_start) * size_t(n_mels)));
        mel_start = keep;
    }
    const MelSpecConfig& c = model.mel.config();
    const int64_t hop = int64_t(c.window_stride * float(c.sample_rate) + 0.5f);
    const int64_t s = std::max<int64_t>(0, keep * hop - c.n_fft / 2);
    if (s > audio_start) {
        const int64_t drop = std::min<int64_t>(s - audio_start, int64_t(audio.size()));
        audio.erase(audio.begin(), audio.begin() + long(drop));
        audio_start += drop;
    }
    return true;
}

void DiarStream::maybe_compact() {
    const int64_t rows = int64_t(frame_probs.size() / size_t(n_spk));
    if (rows <= trigger_frames) return;
    const int64_t k = rows - retain_frames;
    if (k <= 0) return;
    const int64_t min_run = int64_t(std::ceil(1.104 / seconds_per_frame));
    int64_t run = 0, cut = -1;
    for (int64_t j = 0; j < k; ++j) {
        bool silent = true;
        for (int s = 0; s < n_spk && silent; ++s) silent = frame_probs[size_t(j) * size_t(n_spk) + size_t(s)] < kSilentBelow;
        run = silent ? run + 1 : 0;
        if (run >= min_run) cut = j - min_run / 2;
    }
    if (cut < 1) return;
    const double offset = double(frame_probs_start) * seconds_per_frame;
    for (DiarSegment seg : diar_segments_from_probs(frame_probs.data(), cut, n_spk, seconds_per_frame, compaction_cfg())) {
        seg.start_s += offset;
        seg.end_s += offset;
        compacted_segments.push_back(seg);
    }
    frame_probs.erase(frame_probs.begin(), frame_probs.begin() + long(size_t(cut) * size_t(n_spk)));
    frame_probs_start += cut;
}

int DiarStream::speaker_for_frames(long long first, long long end) const {
    const long long total = frame_count();
    if (total == 0 || frame_probs.empty()) return -1;
    const long long lo = std::min(total - 1, std::max<long long>(frame_probs_start, first));
    const long long hi = std::max(lo + 1, std::min(total, end));
    std::vector<double> sums(size_t(n_spk), 0.0);
    for (long long f = lo; f < hi; ++f)
        for (int s = 0; s < n_spk; ++s)
            sums[size_t(s)] += double(frame_probs[size_t(f - frame_probs_start) * size_t(n_spk) + size_t(s)]);
    return int(std::max_element(sums.begin(), sums.end()) - sums.begin());
}

int DiarStream::speaker_for_time(double t0, double t1) const {
    return speaker_for_frames((long long)std::trunc(t0 / seconds_per_frame), (long long)std::ceil(t1 / seconds_per_frame));
}

int DiarStream::speaker_for_word_time(double t0, double t1) const {
    const long long s = (long long)std::trunc(t0 / seconds_per_frame);
    return speaker_for_frames(s, std::min(s + 2, (long long)std::ceil(t1 / seconds_per_frame)));
}

std::vector<DiarSegment> DiarStream::segments(const DiarSegmentationCfg& cfg) const {
    std::vector<DiarSegment> out = compacted_segments;
    const double offset = double(frame_probs_start) * seconds_per_frame;
    for (DiarSegment seg : diar_segments_from_probs(frame_probs.data(), (long long)(frame_probs.size() / size_t(n_spk)),
                                                    n_spk, seconds_per_frame, cfg)) {
        seg.start_s += offset;
        seg.end_s += offset;
        out.push_back(seg);
    }
    return out;
}

void DiarStream::set_compaction(long long trigger, long long retain) {
    if (!(retain > 0 && trigger > retain))
        throw std::invalid_argument("compaction: need trigger_frames > retain_frames > 0");
    trigger_frames = trigger;
    retain_frames = retain;
}

void DiarStream::reset() {
    const SortformerModelConfig& c = model.sortformer.config();
    aosc = AoscState(geometry, c.scoring, n_spk, c.encoder.d_model);
    birth_gate.reset();
    audio.clear();
    mel.clear();
    frame_probs.clear();
    compacted_segments.clear();
    audio_start = mel_start = mel_frontier = frame_probs_start = 0;
    finished = false;
}

}  // namespace korvel::asr
