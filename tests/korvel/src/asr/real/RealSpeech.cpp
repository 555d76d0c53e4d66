#include "RealSpeech.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace korvel_test::real {

namespace {

std::string run_capture(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
    if (!pipe) throw std::runtime_error("cannot run: " + command);
    std::string out;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
    const int status = ::pclose(pipe.release());
    if (status != 0) throw std::runtime_error("failed (" + std::to_string(status) + "): " + command);
    return out;
}

std::vector<std::string> split_words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

}  // namespace

std::vector<Utterance> read_held_out(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<Utterance> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Utterance u;
        std::string speed, pitch, gap;
        if (!std::getline(fields, u.variant, '\t') || !std::getline(fields, speed, '\t') ||
            !std::getline(fields, pitch, '\t') || !std::getline(fields, gap, '\t') ||
            !std::getline(fields, u.text)) {
            throw std::runtime_error("bad held-out line: " + line);
        }
        u.speed = std::stoi(speed);
        u.pitch = std::stoi(pitch);
        u.gap = std::stoi(gap);
        rows.push_back(u);
    }
    return rows;
}

std::vector<int16_t> synthesise(const Utterance& u) {
    // The texts are lower-case words; quoting them keeps the shell out of it all the same.
    if (u.text.find_first_not_of("abcdefghijklmnopqrstuvwxyz ") != std::string::npos)
        throw std::invalid_argument("unexpected characters in utterance text: " + u.text);
    const std::string voice = u.accent + (u.variant.empty() ? "" : "+" + u.variant);
    const std::string command = "espeak-ng -v " + voice + " -s " + std::to_string(u.speed) + " -p " +
                                std::to_string(u.pitch) + " -g " + std::to_string(u.gap) + " --stdout '" +
                                u.text +
                                "' | sox -D -t wav - -t raw -r 16000 -c 1 -b 16 -e signed-integer -";
    const std::string raw = run_capture(command);
    std::vector<int16_t> pcm(raw.size() / 2);
    std::copy_n(raw.data(), pcm.size() * 2, reinterpret_cast<char*>(pcm.data()));
    if (pcm.empty()) throw std::runtime_error("no audio from: " + command);
    return pcm;
}

std::vector<float> to_float(const std::vector<int16_t>& pcm) {
    std::vector<float> out(pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) out[i] = float(pcm[i]) / 32768.0f;
    return out;
}

std::string espeak_version() {
    std::string v = run_capture("espeak-ng --version");
    while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
    return v;
}

std::string sha256_hex(const void* data, size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::string listed_sha256(const std::string& name) {
    std::istringstream sums(read_text_file(kTinyModelDir + "/SHA256SUMS"));
    for (std::string hash, listed; sums >> hash >> listed;) {
        if (listed == name || listed == "*" + name) return hash;
    }
    return {};
}

std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<float> read_floats(const std::string& path, size_t offset_bytes, size_t count) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    in.seekg(static_cast<std::streamoff>(offset_bytes));
    std::vector<float> out(count);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(count * sizeof(float)));
    if (!in) throw std::runtime_error(path + " is shorter than its index says");
    return out;
}

WordErrors word_errors(const std::string& ref, const std::string& hyp) {
    const std::vector<std::string> r = split_words(ref), h = split_words(hyp);
    std::vector<int> row(h.size() + 1);
    for (size_t j = 0; j <= h.size(); ++j) row[j] = int(j);
    for (size_t i = 1; i <= r.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (size_t j = 1; j <= h.size(); ++j) {
            const int here = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (r[i - 1] != h[j - 1] ? 1 : 0)});
            diagonal = row[j];
            row[j] = here;
        }
    }
    return {row[h.size()], int(r.size())};
}

WordErrors& operator+=(WordErrors& a, const WordErrors& b) {
    a.errors += b.errors;
    a.words += b.words;
    return a;
}

}  // namespace korvel_test::real
