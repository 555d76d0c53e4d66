// Turns a tensor dump written by a converter script into a model file of one of our layouts.
//
// usage: korvel-import-model --kind KIND --dump PREFIX --out FILE
//   PREFIX.json and PREFIX.bin form the dump (a trailing ".json" on PREFIX is accepted).
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "model_import.h"

namespace {

struct Options {
    std::string kind;
    std::string dump;
    std::string out;
};

std::string usage() {
    std::string kinds;
    for (const std::string& k : korvel::testmodels::import_kinds()) kinds += (kinds.empty() ? "" : "|") + k;
    return "usage: korvel-import-model --kind " + kinds + " --dump PREFIX --out FILE";
}

Options parse(int argc, char** argv) {
    Options o;
    if (argc % 2 == 0) throw std::invalid_argument(usage());
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--kind") {
            o.kind = value;
        } else if (key == "--dump") {
            o.dump = value;
        } else if (key == "--out") {
            o.out = value;
        } else {
            throw std::invalid_argument("unknown option " + key + "\n" + usage());
        }
    }
    if (o.kind.empty() || o.dump.empty() || o.out.empty()) throw std::invalid_argument(usage());
    const std::string ext = ".json";
    if (o.dump.size() > ext.size() && o.dump.compare(o.dump.size() - ext.size(), ext.size(), ext) == 0)
        o.dump.resize(o.dump.size() - ext.size());
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options o = parse(argc, argv);
        korvel::testmodels::import_model(o.kind, o.dump, o.out);
    } catch (const std::exception& e) {
        std::cerr << "korvel-import-model: " << e.what() << "\n";
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
