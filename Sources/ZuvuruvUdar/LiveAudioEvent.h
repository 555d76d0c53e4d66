#pragma once

#include <QByteArray>
#include <QUuid>
#include <variant>

// One live event of an utterance, in the order capture produced it. The utterance id is also the id of
// the captured segment and of the pending transcript record made from it.
struct LiveAudioEvent {
    // An utterance started.
    struct Began {
        QUuid id;
        bool operator==(const Began&) const = default;
    };
    // 16 kHz mono PCM16 little-endian audio of the utterance (pre-roll included).
    struct Audio {
        QUuid id;
        QByteArray pcm16le;
        bool operator==(const Audio&) const = default;
    };
    // The utterance ended; keep is true when its audio went on to recognition as a segment.
    struct Ended {
        QUuid id;
        bool keep = false;
        bool operator==(const Ended&) const = default;
    };

    std::variant<Began, Audio, Ended> value;

    static LiveAudioEvent began(const QUuid& id) { return {Began{id}}; }
    static LiveAudioEvent audio(const QUuid& id, QByteArray pcm) { return {Audio{id, std::move(pcm)}}; }
    static LiveAudioEvent ended(const QUuid& id, bool keep) { return {Ended{id, keep}}; }

    QUuid id() const {
        return std::visit([](const auto& e) { return e.id; }, value);
    }
    bool operator==(const LiveAudioEvent&) const = default;
};
