#pragma once

#include <cmath>
#include <numbers>
#include <vector>

// Generated 16 kHz test signals: pieces of silence and of a 440 Hz tone, laid end to end.
struct SignalPiece {
    int milliseconds;
    float amplitude;  // 0 for silence; a tone's RMS is amplitude / sqrt(2)
};

inline std::vector<float> makeSignal(std::initializer_list<SignalPiece> pieces) {
    std::vector<float> out;
    for (const SignalPiece& p : pieces) {
        const size_t n = static_cast<size_t>(p.milliseconds) * 16;
        for (size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(out.size()) / 16000.0;
            out.push_back(p.amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * t)));
        }
    }
    return out;
}
