#include "InferenceService.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "Multipart.h"
#include "Contracts/RecognizerLanguageTable.h"

namespace inference {

namespace http = boost::beast::http;

namespace {

constexpr size_t kMaxAudioBytes = 32 * 1024 * 1024;

class BadRequest : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

nlohmann::json parseJson(const engine::Request& request) {
    nlohmann::json body = nlohmann::json::parse(request.body(), nullptr, false);
    if (body.is_discarded() || !body.is_object()) throw BadRequest("INVALID_JSON");
    return body;
}

std::string requiredString(const nlohmann::json& body, const char* key, bool allowEmpty = false) {
    auto found = body.find(key);
    if (found == body.end() || !found->is_string()) throw BadRequest("INVALID_REQUEST");
    std::string value = found->get<std::string>();
    if (!allowEmpty && value.empty()) throw BadRequest("INVALID_REQUEST");
    return value;
}

// Languages arrive as lecture language raw values ("auto", "English", ...), the keys of the shared table.
std::string language(std::string value) {
    if (!recognizerCodeForRawValue(value)) throw BadRequest("INVALID_LANGUAGE");
    return value;
}

SummaryRequest summaryRequest(const engine::Request& request) {
    nlohmann::json body = parseJson(request);
    SummaryRequest summary;
    summary.transcript = requiredString(body, "transcript");
    summary.sourceLanguage = language(requiredString(body, "source_language"));
    summary.outputLanguage = language(requiredString(body, "output_language"));
    summary.courseTitle = requiredString(body, "course_title", true);
    return summary;
}

std::string sseEvent(const char* name, const nlohmann::json& data) {
    return std::string("event: ") + name + "\ndata: " + data.dump() + "\n\n";
}

// Words with their following spaces, so the pieces concatenate back to the text.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> pieces;
    size_t at = 0;
    while (at < text.size()) {
        size_t space = text.find(' ', at);
        size_t end = space == std::string::npos ? text.size() : text.find_first_not_of(' ', space);
        if (end == std::string::npos) end = text.size();
        pieces.push_back(text.substr(at, end - at));
        at = end;
    }
    return pieces;
}

// A recognition's buffers are large and freed all at once, each thread's in an allocator arena of its
// own; the allocator keeps such memory for the process unless asked, so uploads served on one connection
// after another would each take fresh memory, and a burst would leave the runtime at its peak for good.
void returnFreedMemory() { ::malloc_trim(0); }

}  // namespace

InferenceService::InferenceService(std::unique_ptr<InferenceBackend> backend, ServiceFaults faults,
                                   std::chrono::milliseconds chunkInterval, RecognitionLimits recognitions)
    : backend_(std::move(backend)),
      faults_(faults),
      chunkInterval_(chunkInterval),
      recognitions_(recognitions, returnFreedMemory) {}

void InferenceService::handle(const engine::Request& request, engine::Responder& responder) {
    const std::string target(request.target());
    const bool post = request.method() == http::verb::post;
    try {
        if (target == "/health" && request.method() == http::verb::get) {
            health(responder);
        } else {
            if (faults_.slowMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(faults_.slowMs));
            if (post && target == "/v1/warmup") {
                warmup(request, responder);
            } else if (post && target == "/v1/asr-ast") {
                recognize(request, responder);
            } else if (post && target == "/v1/translate/stream") {
                translateStream(request, responder);
            } else if (post && target == "/v1/summary-digest") {
                digest(request, responder);
            } else if (post && target == "/v1/summarize") {
                summarize(request, responder);
            } else {
                responder.sendJson(404, {{"detail", "NOT_FOUND"}});
            }
        }
    } catch (const BadRequest& error) {
        responder.sendJson(400, {{"detail", error.what()}});
    } catch (const BackendError& error) {
        responder.sendJson(error.status(), {{"detail", error.detail()}});
    }
    if (faults_.exitAfter > 0 && ++served_ >= faults_.exitAfter) std::_Exit(3);
}

void InferenceService::health(engine::Responder& responder) {
    if (faults_.healthDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(faults_.healthDelayMs));
    const int check = ++healthChecks_;
    const bool inRun = faults_.failHealthRun > 0 && check >= faults_.failHealthFrom &&
                       check < faults_.failHealthFrom + faults_.failHealthRun;
    // The numbered lines let a test wait for the checks after a fault run instead of for a time.
    if (faults_.failHealthRun > 0) std::fprintf(stderr, "inference-engine: health check %d%s\n", check, inRun ? " failed" : "");
    if (check <= faults_.failHealth || inRun) {
        responder.sendJson(503, {{"status", "starting"}});
        return;
    }
    responder.sendJson(200, {{"status", "ok"}});
}

void InferenceService::warmup(const engine::Request& request, engine::Responder& responder) {
    nlohmann::json body = parseJson(request);
    std::string source, target;
    if (body.contains("source_language") || body.contains("target_language")) {
        source = language(requiredString(body, "source_language"));
        target = language(requiredString(body, "target_language"));
    }
    backend_->warmup(source, target);
    responder.sendJson(200, {{"status", "ok"}});
}

void InferenceService::recognize(const engine::Request& request, engine::Responder& responder) {
    auto contentType = request[http::field::content_type];
    auto boundary = engine::multipartBoundary(std::string_view(contentType.data(), contentType.size()));
    if (!boundary) throw BadRequest("INVALID_REQUEST");
    auto parts = engine::parseMultipart(request.body(), *boundary);
    if (!parts) throw BadRequest("INVALID_REQUEST");
    const auto* file = engine::findPart(*parts, "file");
    const auto* source = engine::findPart(*parts, "source_language");
    const auto* target = engine::findPart(*parts, "target_language");
    if (!file || !source || !target || file->data.size() > kMaxAudioBytes)
        throw BadRequest("INVALID_REQUEST");
    const std::string sourceLanguage = language(std::string(source->data));
    const std::string targetLanguage = language(std::string(target->data));
    AsrResult result;
    {
        // Given back before the answer is sent: a client slow to read it holds no turn, and what the
        // recognition took is returned by the time it hears back.
        const RecognitionGate::Turn turn = recognitions_.enter();
        if (!turn) {
            responder.sendJson(503, {{"detail", engine::kServerBusy}});
            return;
        }
        result = backend_->recognize(file->data, sourceLanguage, targetLanguage);
    }
    responder.sendJson(200, {{"text", result.text}, {"translation", result.translation}});
}

void InferenceService::translateStream(const engine::Request& request, engine::Responder& responder) {
    nlohmann::json body = parseJson(request);
    std::string text = requiredString(body, "text", true);
    std::string target = language(requiredString(body, "target_language"));
    std::string translation = backend_->translate(text, target);
    if (!responder.beginStream("text/event-stream")) return;
    if (faults_.streamError) {
        responder.writeStream(sseEvent("error", {{"message", "translation failed"}}));
        return;
    }
    for (const std::string& piece : words(translation)) {
        if (!responder.writeStream(sseEvent("chunk", {{"text", piece}}))) return;
        std::this_thread::sleep_for(chunkInterval_);
    }
    if (!faults_.streamNoFinal) responder.writeStream(sseEvent("final", {{"translation", translation}}));
}

void InferenceService::digest(const engine::Request& request, engine::Responder& responder) {
    responder.sendJson(200, {{"digest", backend_->digest(summaryRequest(request))}});
}

void InferenceService::summarize(const engine::Request& request, engine::Responder& responder) {
    responder.sendJson(200, backend_->summarize(summaryRequest(request)));
}

}  // namespace inference
