#include "Platform/DecodedAudioReader.h"

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QThread>
#include <QUrl>

#include <fcntl.h>

#include <algorithm>

#include "Platform/AudioFileOpen.h"
#include "Platform/AudioFileRate.h"
#include "Platform/CaptureError.h"

// What the decoder's thread and the reader share, under `lock`.
struct DecodedAudioReader::Shared {
    std::mutex lock;
    std::condition_variable changed;
    struct Piece {
        std::vector<float> mono;
        uint32_t sampleRate = 0;
    };
    std::deque<Piece> pieces;
    double queuedSeconds = 0;
    double decodedSeconds = 0;  // all that the decoder gave
    bool finished = false;      // the decoder is done; nothing more comes
    bool endedEarly = false;    // with `finished`: short of the stated length, or ended by a decoder error
    bool failed = false;        // nothing usable comes from here on
    bool closing = false;
};

namespace {

// One buffer's frames averaged to mono floats; nothing for a sample format we do not know.
std::vector<float> monoOf(const QAudioBuffer& buffer) {
    const QAudioFormat format = buffer.format();
    const int channels = format.channelCount();
    const qsizetype frames = buffer.frameCount();
    std::vector<float> mono;
    if (channels <= 0 || frames <= 0) return mono;
    mono.resize(static_cast<size_t>(frames));
    auto average = [&](auto sample) {
        for (qsizetype f = 0; f < frames; ++f) {
            float sum = 0;
            for (int c = 0; c < channels; ++c) sum += sample(f * channels + c);
            mono[static_cast<size_t>(f)] = sum / static_cast<float>(channels);
        }
    };
    switch (format.sampleFormat()) {
    case QAudioFormat::Float: {
        const float* data = buffer.constData<float>();
        average([data](qsizetype i) { return data[i]; });
        break;
    }
    case QAudioFormat::Int16: {
        const qint16* data = buffer.constData<qint16>();
        average([data](qsizetype i) { return static_cast<float>(data[i]) / 32768.0f; });
        break;
    }
    case QAudioFormat::Int32: {
        const qint32* data = buffer.constData<qint32>();
        average([data](qsizetype i) { return static_cast<float>(static_cast<double>(data[i]) / 2147483648.0); });
        break;
    }
    case QAudioFormat::UInt8: {
        const quint8* data = buffer.constData<quint8>();
        average([data](qsizetype i) { return (static_cast<float>(data[i]) - 128.0f) / 128.0f; });
        break;
    }
    default:
        mono.clear();
    }
    return mono;
}

// Decoders state their length in milliseconds, some (MP3 without an index) only as an estimate: a file
// counts as cut short when it gives clearly less than that.
bool shortOfStatedLength(double decodedSeconds, qint64 statedMilliseconds) {
    if (statedMilliseconds <= 0) return false;
    const double stated = static_cast<double>(statedMilliseconds) / 1000.0;
    return decodedSeconds < stated - std::max(0.25, 0.02 * stated);
}

UniqueFd duplicate(int descriptor) {
    const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) throw CaptureError("capture.invalidAudio");
    return UniqueFd(copy, FileSystemCalls::system());
}

}  // namespace

DecodedAudioReader::DecodedAudioReader(const QString& path, std::chrono::milliseconds stall)
    : DecodedAudioReader(openAudioFile(path).get(), stall) {}

DecodedAudioReader::DecodedAudioReader(int descriptor, std::chrono::milliseconds stall)
    : file_(duplicate(descriptor)),
      shared_(std::make_shared<Shared>()),
      thread_(std::make_unique<QThread>()),
      context_(std::make_unique<QObject>()),
      stall_(stall) {
    thread_->setObjectName(QStringLiteral("audio-decoder"));
    context_->moveToThread(thread_.get());
    thread_->start();
    auto shared = shared_;
    QAudioDecoder** slot = &decoder_;
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(file_.get());
    // The decoder is made, wired and started on its own thread, so its events are delivered there.
    QMetaObject::invokeMethod(
        context_.get(),
        [path, shared, slot] {
            auto* decoder = new QAudioDecoder;
            *slot = decoder;
            // A decoder error after some audio ends the file there: what came before is kept.
            auto fail = [shared] {
                std::lock_guard guard(shared->lock);
                if (shared->finished || shared->failed) return;
                if (shared->decodedSeconds > 0) {
                    shared->finished = true;
                    shared->endedEarly = true;
                } else {
                    shared->failed = true;
                }
                shared->changed.notify_all();
            };
            QObject::connect(decoder, &QAudioDecoder::bufferReady, decoder, [decoder, shared] {
                const QAudioBuffer buffer = decoder->read();
                if (!buffer.isValid()) return;
                const int rate = buffer.format().sampleRate();
                Shared::Piece piece{monoOf(buffer), static_cast<uint32_t>(std::max(rate, 0))};
                std::unique_lock guard(shared->lock);
                if (shared->finished || shared->failed) return;
                if (piece.mono.empty() && buffer.frameCount() > 0) {
                    shared->failed = true;  // a sample format we cannot read
                } else if (!piece.mono.empty() && !acceptedAudioFileRate(piece.sampleRate)) {
                    shared->failed = true;
                } else if (!piece.mono.empty()) {
                    // Waiting here holds the decoder's thread, and so the decoder, until the reader catches up.
                    shared->changed.wait(guard, [&] { return shared->closing || shared->queuedSeconds < queueSeconds; });
                    const double seconds = static_cast<double>(piece.mono.size()) / piece.sampleRate;
                    shared->queuedSeconds += seconds;
                    shared->decodedSeconds += seconds;
                    shared->pieces.push_back(std::move(piece));
                }
                shared->changed.notify_all();
            });
            QObject::connect(decoder, &QAudioDecoder::finished, decoder, [decoder, shared] {
                std::lock_guard guard(shared->lock);
                if (shared->finished || shared->failed) return;
                shared->finished = true;
                shared->endedEarly = shortOfStatedLength(shared->decodedSeconds, decoder->duration());
                shared->changed.notify_all();
            });
            QObject::connect(decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), decoder,
                             [fail](QAudioDecoder::Error) { fail(); });
            if (!decoder->isSupported()) return fail();
            decoder->setSource(QUrl::fromLocalFile(path));
            decoder->start();
        },
        Qt::BlockingQueuedConnection);
}

DecodedAudioReader::~DecodedAudioReader() {
    {
        std::lock_guard guard(shared_->lock);
        shared_->closing = true;
        shared_->changed.notify_all();
    }
    QAudioDecoder* decoder = decoder_;
    QMetaObject::invokeMethod(
        context_.get(),
        [decoder] {
            if (!decoder) return;
            decoder->stop();
            delete decoder;
        },
        Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
}

DecodedAudioReader::Block DecodedAudioReader::next(double seconds) {
    Block block;
    std::unique_lock guard(shared_->lock);
    while (true) {
        while (!shared_->pieces.empty()) {
            Shared::Piece& piece = shared_->pieces.front();
            if (block.sampleRate != 0 && piece.sampleRate != block.sampleRate) return block;
            block.sampleRate = piece.sampleRate;
            block.mono.insert(block.mono.end(), piece.mono.begin(), piece.mono.end());
            shared_->queuedSeconds -= static_cast<double>(piece.mono.size()) / piece.sampleRate;
            shared_->pieces.pop_front();
            shared_->changed.notify_all();
            if (static_cast<double>(block.mono.size()) / block.sampleRate >= seconds) return block;
        }
        // Audio collected before a failure is given first; the failure comes with the next call.
        if (shared_->failed) {
            if (!block.mono.empty()) return block;
            throw CaptureError("capture.invalidAudio");
        }
        if (shared_->finished) {
            block.finished = true;
            block.endedEarly = shared_->endedEarly;
            return block;
        }
        if (!shared_->changed.wait_for(guard, stall_, [this] {
                return !shared_->pieces.empty() || shared_->failed || shared_->finished;
            })) {
            if (!block.mono.empty()) return block;
            throw CaptureError("capture.invalidAudio");
        }
    }
}
