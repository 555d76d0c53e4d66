#include "asr/diarization/aosc_state.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace korvel::asr {

namespace {

constexpr float kLn2 = 0.6931472f;
constexpr float kTwoLn2 = 1.3862944f;
constexpr float kNegInf = -std::numeric_limits<float>::infinity();

float probability(float p) {
    return std::isnan(p) ? 0.0f : p;
}

int non_negative_floor(float x) {
    const float f = std::floor(x);
    return f > 0.0f ? int(f) : 0;  // also NaN -> 0
}

}  // namespace

AoscState::AoscState(const DiarGeometry& g, const DiarScoringConfig& s, int speakers, int dim)
    : geometry(g), scoring(s), n_spk(speakers), emb_dim(dim), mean_sil_emb(size_t(dim), 0.0f) {}

std::vector<int> topk_column(const std::vector<float>& scores, int n_frames, int n_spk, int column, int k) {
    const int take = std::max(0, std::min(k, n_frames));
    std::vector<int> idx(static_cast<size_t>(n_frames));
    std::iota(idx.begin(), idx.end(), 0);
    auto better = [&](int a, int b) {
        const float sa = scores[size_t(a) * n_spk + column], sb = scores[size_t(b) * n_spk + column];
        return sa > sb || (sa == sb && a < b);
    };
    std::partial_sort(idx.begin(), idx.begin() + take, idx.end(), better);
    idx.resize(size_t(take));
    return idx;
}

std::vector<float> AoscState::update(const float* chunk_embs, int n_frames, const float* preds, int left,
                                     int right) {
    const int valid = n_frames - left - right;
    if (valid <= 0) return {};
    const int s = spkcache_frames, f = fifo_frames, n = n_spk, d = emb_dim;
    const float* chunk_rows = preds + size_t(s + f + left) * n;
    std::vector<float> result(chunk_rows, chunk_rows + size_t(valid) * n);

    fifo_embs.insert(fifo_embs.end(), chunk_embs + size_t(left) * d, chunk_embs + size_t(left + valid) * d);
    std::vector<float> fifo_preds(preds + size_t(s) * n, preds + size_t(s + f) * n);
    fifo_preds.insert(fifo_preds.end(), result.begin(), result.end());
    const int fifo_total = f + valid;
    fifo_frames = fifo_total;
    if (fifo_total > geometry.fifo_len) {
        const int pop = std::min(std::max(geometry.spkcache_update_period, fifo_total - geometry.fifo_len), fifo_total);
        accumulate_silence(fifo_embs.data(), fifo_preds.data(), pop);
        spkcache_embs.insert(spkcache_embs.end(), fifo_embs.begin(), fifo_embs.begin() + long(size_t(pop) * d));
        if (!spkcache_preds.empty())
            spkcache_preds.insert(spkcache_preds.end(), fifo_preds.begin(), fifo_preds.begin() + long(size_t(pop) * n));
        spkcache_frames = s + pop;
        const bool overfull = s + pop > geometry.spkcache_len;
        if (overfull && spkcache_preds.empty()) {
            spkcache_preds.assign(preds, preds + size_t(s) * n);
            spkcache_preds.insert(spkcache_preds.end(), fifo_preds.begin(), fifo_preds.begin() + long(size_t(pop) * n));
        }
        fifo_embs.erase(fifo_embs.begin(), fifo_embs.begin() + long(size_t(pop) * d));
        fifo_frames = fifo_total - pop;
        if (overfull) compress(spkcache_preds);
    }
    return result;
}

void AoscState::accumulate_silence(const float* embs, const float* preds, int n_frames) {
    std::vector<double> sum(size_t(emb_dim), 0.0);
    int64_t k = 0;
    for (int t = 0; t < n_frames; ++t) {
        float total = 0.0f;
        for (int c = 0; c < n_spk; ++c) total += probability(preds[size_t(t) * n_spk + c]);
        if (!(total < scoring.sil_threshold)) continue;
        for (int i = 0; i < emb_dim; ++i) sum[size_t(i)] += double(embs[size_t(t) * emb_dim + i]);
        ++k;
    }
    if (k == 0) return;
    const double count = double(std::max<int64_t>(n_sil_frames + k, 1));
    for (int i = 0; i < emb_dim; ++i) {
        mean_sil_emb[size_t(i)] =
            float((double(mean_sil_emb[size_t(i)]) * double(n_sil_frames) + sum[size_t(i)]) / count);
    }
    n_sil_frames += k;
}

void AoscState::compress(const std::vector<float>& preds_in) {
    const std::vector<float> p_raw = preds_in;  // the caller passes our own spkcache_preds
    const int s_frames = spkcache_frames, n = n_spk, c = geometry.spkcache_len, d = emb_dim;
    const int sil = std::max(0, scoring.spkcache_sil_frames_per_spk);
    const float thr = scoring.pred_score_threshold;
    std::vector<float> p(p_raw.size());
    for (size_t i = 0; i < p.size(); ++i) p[i] = probability(p_raw[i]);

    const float per_spk = float(std::max(0, c / n - sil));
    std::vector<float> score(size_t(s_frames) * n);
    std::vector<int> pos(size_t(n), 0);
    for (int t = 0; t < s_frames; ++t) {
        float l1 = 0.0f;
        for (int k = 0; k < n; ++k) l1 += std::log(std::max(1.0f - p[size_t(t) * n + k], thr));
        for (int k = 0; k < n; ++k) {
            const float q = p[size_t(t) * n + k];
            float v = l1 + (std::log(std::max(q, thr)) - std::log(std::max(1.0f - q, thr))) + kLn2;
            // A threshold of 0 or less from the file could make inf - inf; such a score ranks last.
            if (std::isnan(v) || q <= 0.5f) v = kNegInf;
            if (q > 0.5f && v > 0.0f) ++pos[size_t(k)];
            score[size_t(t) * n + k] = v;
        }
    }
    const int min_pos = non_negative_floor(scoring.min_pos_scores_rate * per_spk);
    for (int k = 0; k < n; ++k) {
        if (pos[size_t(k)] < min_pos) continue;
        for (int t = 0; t < s_frames; ++t) {
            float& v = score[size_t(t) * n + k];
            if (p[size_t(t) * n + k] > 0.5f && v <= 0.0f) v = kNegInf;
        }
    }
    if (scoring.scores_boost_latest > 0.0f && c < s_frames) {
        for (int t = c; t < s_frames; ++t)
            for (int k = 0; k < n; ++k) score[size_t(t) * n + k] += scoring.scores_boost_latest;
    }
    const int strong = non_negative_floor(scoring.strong_boost_rate * per_spk);
    for (int k = 0; k < n; ++k)
        for (int t : topk_column(score, s_frames, n, k, strong)) score[size_t(t) * n + k] += kTwoLn2;
    const int weak = non_negative_floor(scoring.weak_boost_rate * per_spk);
    for (int k = 0; k < n; ++k)
        for (int t : topk_column(score, s_frames, n, k, weak)) score[size_t(t) * n + k] += kLn2;

    // Candidates: every speaker's frames and its silence slots, flat index speaker x T + slot.
    const int64_t slots = int64_t(s_frames) + sil;
    const int64_t total = int64_t(n) * slots;
    auto key = [&](int64_t flat) {
        const int64_t t = flat % slots;
        return t < s_frames ? score[size_t(t) * n + size_t(flat / slots)] : std::numeric_limits<float>::infinity();
    };
    std::vector<int64_t> idx(static_cast<size_t>(total));
    std::iota(idx.begin(), idx.end(), int64_t(0));
    const int64_t take = std::min<int64_t>(c, total);
    std::partial_sort(idx.begin(), idx.begin() + take, idx.end(), [&](int64_t a, int64_t b) {
        const float ka = key(a), kb = key(b);
        return ka > kb || (ka == kb && a < b);
    });
    idx.resize(size_t(take));
    const int64_t disabled = int64_t(99999) * (slots + 1);
    for (int64_t& flat : idx) {
        const int64_t t = flat % slots;
        if (t < s_frames && key(flat) == kNegInf) flat = disabled;
    }
    std::sort(idx.begin(), idx.end());

    std::vector<float> embs, preds;
    embs.reserve(size_t(take) * d);
    preds.reserve(size_t(take) * n);
    for (int64_t flat : idx) {
        const int64_t t = flat < total ? flat % slots : s_frames;
        if (t < s_frames) {
            embs.insert(embs.end(), spkcache_embs.begin() + long(t * d), spkcache_embs.begin() + long((t + 1) * d));
            preds.insert(preds.end(), p.begin() + long(t * n), p.begin() + long((t + 1) * n));
        } else {
            embs.insert(embs.end(), mean_sil_emb.begin(), mean_sil_emb.end());
            preds.insert(preds.end(), size_t(n), 0.0f);
        }
    }
    spkcache_embs = std::move(embs);
    spkcache_preds = std::move(preds);
    spkcache_frames = int32_t(take);
}

}  // namespace korvel::asr
