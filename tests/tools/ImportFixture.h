// The importer's tests for one kind of model: a reference file in a private directory, written as a
// trainer's model file is (the generator's layout, F16 matrices, the front end's window keys after the
// layout's, in the order a JSON object lists them), the tool run on dumps of it, and refused dumps that
// leave no output behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "ImportDump.h"
#include "asr_models.h"
#include "ggml.h"
#include "gguf_model_writer.h"
#include "weight_source.h"

namespace korvel_test::import {

inline bool ends_with(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The encoder matrices a trained model's file keeps in F16.
inline bool is_encoder_f16_matrix(const std::string& name) {
    if (!ends_with(name, ".weight")) return false;
    return name.find("linear") != std::string::npos || name.find("pointwise_conv") != std::string::npos ||
           name.find("pre_encode.out.weight") != std::string::npos;
}

inline void write_trained_file(const std::string& path, const korvel::testmodels::AsrModelRecipe& recipe,
                               uint64_t seed, std::function<bool(const std::string&)> f16) {
    korvel::testmodels::GgufModelWriter w;
    korvel::testmodels::WeightSource src(seed);
    w.set_matrix_type_filter(GGML_TYPE_F16, std::move(f16));
    korvel::testmodels::fill_asr_model(w, src, recipe);
    w.set_bool("asr.preprocessor.hann_periodic", false);
    w.set_bool("asr.preprocessor.mask_invalid_frames", false);
    w.set_bool("asr.preprocessor.stft_center_window", true);
    w.write(path);
}

// An edit of a good dump and the text the importer's refusal must contain.
struct Refusal {
    const char* what;
    void (*edit)(Dump&);
    const char* message;
};

class ImportTest : public ::testing::Test {
  protected:
    ImportTest(std::string tool, std::string kind) : tool_(std::move(tool)), kind_(std::move(kind)) {}

    virtual void write_reference(const std::string& path) = 0;

    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("korvel-import-" + kind_ + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        reference_ = (dir_ / "reference.gguf").string();
        write_reference(reference_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    int import(const Dump& dump, const std::string& out) {
        return run_import(tool_, kind_, dump, (dir_ / "dump").string(), out, output_);
    }

    // The reference's own dump imports back to the reference's bytes.
    void expect_round_trip() {
        const std::string out = (dir_ / "imported.gguf").string();
        ASSERT_EQ(import(Dump::of(reference_), out), 0) << output_;
        EXPECT_EQ(bytes_of(out), bytes_of(reference_));
    }

    // Every edited dump is refused, naming what is wrong, with neither the file nor its temporary left.
    void expect_refusals(const std::vector<Refusal>& cases) {
        const Dump good = Dump::of(reference_);
        for (const Refusal& c : cases) {
            SCOPED_TRACE(c.what);
            Dump d = good;
            c.edit(d);
            const std::string out = (dir_ / "refused.gguf").string();
            EXPECT_NE(import(d, out), 0);
            EXPECT_NE(output_.find(c.message), std::string::npos) << output_;
            EXPECT_FALSE(std::filesystem::exists(out));
            EXPECT_FALSE(std::filesystem::exists(out + ".tmp"));
        }
    }

    std::string tool_;
    std::string kind_;
    std::filesystem::path dir_;
    std::string reference_;
    std::string output_;
};

}  // namespace korvel_test::import
