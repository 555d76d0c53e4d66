// The speech engine's interface: GET /ready and the realtime WebSocket, one socket per utterance.
//
// Client -> engine: {"type":"start","id","language","sample_rate":16000,"encoding":"pcm_s16le"}, then binary
// PCM16LE, then {"type":"end"}. Engine -> client: {"type":"partial","text"}, {"type":"final","text"},
// {"type":"error","message"}. After "end" the engine sends the utterance's last final,
// {"type":"final","text","last":true}, and closes. A message it cannot read gets an error and close 1008,
// and so does a client that sends nothing for the server's session idle limit (120 s).
#pragma once

#include <memory>

#include "HttpServer.h"
#include "StreamRecognizer.h"

namespace speech {

class RealtimeService {
  public:
    explicit RealtimeService(std::shared_ptr<StreamRecognizer> recognizer)
        : recognizer_(std::move(recognizer)) {}
    void handle(const engine::Request& request, engine::Responder& responder);

  private:
    void session(const engine::Request& request, engine::TakenConnection connection);
    std::shared_ptr<StreamRecognizer> recognizer_;
};

}  // namespace speech
