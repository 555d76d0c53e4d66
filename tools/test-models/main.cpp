// Writes the small random-weight models the tests load: every model kind the speech library reads, plus
// files that break one rule of the recognition model loader each.
//
// usage: korvel-test-models --out DIR --seed N --tokenizer PREFIX --punct-tokenizer PREFIX
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "asr_models.h"
#include "auxiliary_models.h"
#include "broken_models.h"
#include "tokenizer_data.h"

namespace {

struct Options {
    std::string out;
    uint64_t seed = 1;
    std::string tokenizer;
    std::string punct_tokenizer;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--out") {
            o.out = value;
        } else if (key == "--seed") {
            o.seed = std::stoull(value);
        } else if (key == "--tokenizer") {
            o.tokenizer = value;
        } else if (key == "--punct-tokenizer") {
            o.punct_tokenizer = value;
        } else {
            throw std::invalid_argument("unknown option " + key);
        }
    }
    if (o.out.empty() || o.tokenizer.empty() || o.punct_tokenizer.empty()) {
        throw std::invalid_argument(
            "usage: korvel-test-models --out DIR --seed N --tokenizer PREFIX "
            "--punct-tokenizer PREFIX");
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace korvel::testmodels;
    try {
        const Options o = parse(argc, argv);
        std::filesystem::create_directories(o.out);
        const TokenizerData plain = read_trained_tokenizer(o.tokenizer);
        const TokenizerData punct = read_trained_tokenizer(o.punct_tokenizer);
        write_asr_models(o.out, o.seed, plain, punct);
        write_vad_model(o.out + "/vad.gguf", o.seed);
        write_sortformer_model(o.out + "/sortformer.gguf", o.seed);
        write_pnc_model(o.out + "/pnc.gguf", o.seed);
        write_broken_models(o.out, o.seed, plain);
        std::ofstream(o.out + "/models.stamp") << "seed " << o.seed << "\n";
    } catch (const std::exception& e) {
        std::cerr << "korvel-test-models: " << e.what() << "\n";
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
