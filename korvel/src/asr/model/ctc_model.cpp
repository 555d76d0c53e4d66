#include "asr/model/ctc_model.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "asr/encoder/subsampling.h"
#include "asr/model/model_geometry.h"
#include "runtime/ggml/log.h"

namespace korvel::asr {

using namespace ggml_runtime;

namespace {

constexpr const char* kGreedyInput = "input.features.greedy";
constexpr const char* kLogProbInput = "input.features";
constexpr size_t kGraphCacheCapacity = 128;
constexpr int kPaddingShare = 16;
constexpr const char* kFrameCountsInput = "input.frame_counts";

// The encoder pads a batch in its full-context form on the CPU only.
bool can_pad(const CtcModel& model) {
    const EncoderConfig& cfg = model.encoder_config();
    return !model.session().params.use_gpu && cfg.offline_left_ctx < 0 && cfg.offline_right_ctx < 0;
}

EncoderConfig full_context(EncoderConfig cfg) {
    cfg.cache_mode = CacheMode::Disabled;
    return cfg;
}

}  // namespace

void CtcModel::CTCEncoderClassifier::define_tensors(Session* session) {
    encoder_->define_tensors(session);
    head_->define_tensors(session);
}

void CtcModel::CTCEncoderClassifier::set_data(Session* session) {
    encoder_->set_data(session);
    head_->set_data(session);
}

TensorBag CtcModel::CTCEncoderClassifier::build_graph(Session* session, TensorBag inputs,
                                                      TensorContainer* graph) {
    const bool greedy = std::strcmp(ggml_get_name(inputs.get_tensor(0).tensor), kGreedyInput) == 0;
    // A second input is the frame counts of a padded batch.
    TensorBag encoded = inputs.tensor_count() >= 2 ? encoder_->build_padded(session, inputs, graph)
                                                   : encoder_->build_graph(session, inputs, graph);
    return greedy ? head_->build_greedy_graph(session, encoded, graph)
                  : head_->build_graph(session, encoded, graph);
}

CtcModel::CtcModel(BackendManager& backend, AsrModel::Common&& common, const BatchingConfig& batching)
    : AsrModel(backend, std::move(common), batching) {
    const std::string stem = prefix() + (prefix() == "asr" ? ".ctc." : ".decoder.");
    ctc_.encoder_dim = encoder_config().d_model;
    ctc_.num_classes = read_u32_as_int(loader(), stem + "num_classes", 1024);
    ctc_.blank_id = read_u32_as_int(loader(), stem + "blank_id", 1024);
    if (ctc_.num_classes < 1) throw_invalid_geometry(stem + "num_classes", std::to_string(ctc_.num_classes));
    // The head emits num_classes + 1 values; a blank outside them would make every frame a token.
    if (ctc_.blank_id > ctc_.num_classes)
        throw_invalid_geometry(stem + "blank_id", std::to_string(ctc_.blank_id));
    check_vocabulary_size(prefix() + ".tokenizer.vocab", vocab().size(), ctc_.num_classes);
    log_internal(GGML_LOG_LEVEL_INFO, __FILE__, __LINE__, "CtcModel", "[asr_model] ctc classes=%d\n",
                 ctc_.num_classes);

    offline_fe_ = std::make_unique<MelSpectrogramExtractor>(frontend_config(), &backend, batching);
    apply_model_mel_basis(*offline_fe_);
    encoder_ = std::make_unique<FastConformerEncoder>("encoder", full_context(encoder_config()));
    head_ = std::make_unique<CtcHeadModule>("ctc_head", ctc_);
    classifier_ = std::make_unique<CTCEncoderClassifier>(encoder_.get(), head_.get());
    session_ = std::make_unique<Session>(backend, classifier_.get(), &loader());
    session_->weight_load_hook = planar_q8_weight_load_hook();
    session_->graph_cache_capacity = kGraphCacheCapacity;
    session_->setup();
    batcher_ = std::make_unique<CtcBatcher>(this, batching);
}

CtcModel::~CtcModel() {
    batcher_.reset();
    session_.reset();
    classifier_.reset();
    head_.reset();
    encoder_.reset();
    offline_fe_.reset();
}

std::vector<AsrModel::DiagSession> CtcModel::diagnostic_sessions() const {
    std::vector<DiagSession> out;
    if (Session* s = streaming_frontend().gpu_session()) out.push_back({"streaming frontend", s});
    if (Session* s = offline_fe_->gpu_session()) out.push_back({"offline frontend", s});
    out.push_back({"encoder+CTC", session_.get()});
    return out;
}

void CtcModel::infer_ctc(const float* samples, size_t n, std::vector<float>& logprobs, int& frames,
                         int& classes) {
    std::vector<float> mel;
    int mel_frames = 0;
    offline_fe_->compute(samples, n, mel, mel_frames, true, true);
    infer_ctc_from_mel(mel.data(), mel_frames, logprobs, frames, classes);
}

void CtcModel::infer_ctc_from_mel(const float* mel, int n_frames, std::vector<float>& logprobs, int& frames,
                                  int& classes) {
    if (n_frames <= 0) {
        logprobs.clear();
        frames = 0;
        classes = 0;
        return;
    }
    CtcBatcher::Result r = batcher_->run(false, mel, n_frames);
    logprobs = std::move(r.logprobs);
    frames = r.frames_out;
    classes = r.classes;
}

void CtcModel::infer_ctc_greedy(const float* samples, size_t n, std::vector<int>& ids,
                                std::vector<float>& probs, int& frames) {
    std::vector<float> mel;
    int mel_frames = 0;
    offline_fe_->compute(samples, n, mel, mel_frames, true, true);
    infer_ctc_greedy_from_mel(mel.data(), mel_frames, ids, probs, frames);
}

void CtcModel::infer_ctc_greedy_from_mel(const float* mel, int n_frames, std::vector<int>& ids,
                                         std::vector<float>& probs, int& frames) {
    if (n_frames <= 0) {
        ids.clear();
        probs.clear();
        frames = 0;
        return;
    }
    CtcBatcher::Result r = batcher_->run(true, mel, n_frames);
    ids = std::move(r.ids);
    probs = std::move(r.probs);
    frames = r.frames_out;
}

bool CtcModel::CtcBatcher::Joinable::operator()(const Key& a, const Key& b) const {
    if (a.greedy != b.greedy) return false;
    if (a.frames == b.frames) return true;
    // Every item of a batch costs as much as its longest: at most a sixteenth more.
    return padding && std::abs(a.frames - b.frames) * kPaddingShare <= std::max(a.frames, b.frames);
}

CtcModel::CtcBatcher::CtcBatcher(CtcModel* model, const BatchingConfig& config)
    : model_(model),
      batcher_(
          config,
          [this](const Key& key, std::vector<Request> requests) { return execute(key, std::move(requests)); },
          Joinable{can_pad(*model)}) {}

CtcModel::CtcBatcher::Result CtcModel::CtcBatcher::run(bool greedy, const float* mel, int n_frames) {
    Request request;
    const size_t n = size_t(n_frames) * size_t(model_->encoder_config().feat_in);
    request.mel.assign(mel, mel + n);
    request.frames = n_frames;
    // A live stream that fell behind pushes its late pieces back to back, and each then looks alone to
    // its cohort. Run at once, it would only wait for the session behind the running batch and then
    // take its turn as a batch of one, and every stream behind it would do the same: batches of one
    // from then on, which never catch up. Queued, it rides in the next batch with the other late ones.
    int target = batch_cohort_target();
    if (target == 1 && (running_.load() > 0 || batcher_.queued() > 0)) target = 0;
    return batcher_.run(Key{n_frames, greedy}, std::move(request), target);
}

std::vector<CtcModel::CtcBatcher::Result> CtcModel::CtcBatcher::execute(const Key& key,
                                                                        std::vector<Request> requests) {
    struct Running {
        std::atomic<int>& count;
        explicit Running(std::atomic<int>& c) : count(c) { ++count; }
        ~Running() { --count; }
    } running(running_);
    const EncoderConfig& cfg = model_->encoder_config();
    const int64_t f = cfg.feat_in, b = int64_t(requests.size());
    std::vector<int> frames(requests.size());
    int64_t t = 0;
    for (size_t i = 0; i < requests.size(); ++i) {
        if (requests[i].frames < 1 || int64_t(requests[i].mel.size()) != int64_t(requests[i].frames) * f)
            throw std::runtime_error("CTC batch item has an incompatible feature shape");
        frames[i] = requests[i].frames;
        t = std::max<int64_t>(t, frames[i]);
    }
    // Shorter items are padded with zero frames to the longest, and the encoder told each one's length.
    const bool padded = std::any_of(frames.begin(), frames.end(), [&](int n) { return n != t; });
    std::vector<float> host(size_t(b * t * f), 0.0f);
    for (size_t i = 0; i < requests.size(); ++i)
        std::copy(requests[i].mel.begin(), requests[i].mel.end(), host.begin() + ptrdiff_t(i * size_t(t * f)));
    std::vector<Session::Input> inputs{
        host_input(key.greedy ? kGreedyInput : kLogProbInput, GGML_TYPE_F32, host.data(), {f, t, 1, b})};
    const std::vector<int32_t> counts = SubSampling::padded_frame_counts(cfg, frames);
    if (padded)
        inputs.push_back(host_input(kFrameCountsInput, GGML_TYPE_I32, counts.data(), {b, int64_t(counts.size()) / b}));
    // Each item's own encoder frames: the last row of the counts.
    auto own_frames = [&](size_t i) { return int64_t(counts[counts.size() - size_t(b) + i]); };
    std::vector<Result> results(requests.size());
    if (key.greedy) {
        std::vector<int32_t> ids(size_t(b * t));
        std::vector<float> probs(size_t(b * t));
        std::vector<Session::Output> outputs(2);
        outputs[0].index = 0;
        outputs[0].data = ids.data();
        outputs[0].capacity = ids.size() * sizeof(int32_t);
        outputs[1].index = 1;
        outputs[1].data = probs.data();
        outputs[1].capacity = probs.size() * sizeof(float);
        model_->session_->run(inputs, outputs);
        if (outputs[0].ne[1] != b) throw std::runtime_error("CTC greedy graph lost its batch dimension");
        const int64_t e = outputs[0].ne[0];
        for (int64_t i = 0; i < b; ++i) {
            const int64_t n = std::min(own_frames(size_t(i)), e);
            results[i].frames_out = int(n);
            results[i].ids.assign(ids.begin() + i * e, ids.begin() + i * e + n);
            results[i].probs.assign(probs.begin() + i * e, probs.begin() + i * e + n);
        }
    } else {
        const int64_t classes = model_->ctc_.num_classes + 1;
        std::vector<float> logprobs(size_t(b * t * classes));
        std::vector<Session::Output> outputs(1);
        outputs[0].index = 0;
        outputs[0].data = logprobs.data();
        outputs[0].capacity = logprobs.size() * sizeof(float);
        model_->session_->run(inputs, outputs);
        if (outputs[0].ne[2] != b) throw std::runtime_error("CTC graph lost its batch dimension");
        const int64_t v = outputs[0].ne[0], e = outputs[0].ne[1];
        for (int64_t i = 0; i < b; ++i) {
            const int64_t n = std::min(own_frames(size_t(i)), e);
            results[i].frames_out = int(n);
            results[i].classes = int(v);
            results[i].logprobs.assign(logprobs.begin() + i * e * v, logprobs.begin() + (i * e + n) * v);
        }
    }
    return results;
}

}  // namespace korvel::asr
