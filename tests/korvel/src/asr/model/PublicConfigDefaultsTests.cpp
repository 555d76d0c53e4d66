// ctest-label: asr
// Defaults of the public configuration records that a caller gets without setting anything.
#include <gtest/gtest.h>

#include <algorithm>

#include "ModelFiles.h"
#include "asr/model/model_geometry.h"
#include "korvel/asr/recognizer_config.h"
#include "korvel/mel_spectrogram.h"
#include "runtime/ggml/backend.h"

namespace korvel_test {
namespace {

TEST(PublicConfigDefaults, MelSpecConfigEqualsTheLoadersDefaultsForAFileWithoutFrontEndKeys) {
    ModelDir dir;
    const std::string path =
        dir.metadata_only("plain.gguf", [](auto& w) { w.set_str("general.architecture", "asr"); });
    ggml_runtime::GGUFLoader loader(path);
    const korvel::asr::MelSpecConfig loaded = korvel::asr::read_frontend_config(loader, "asr", false);
    const korvel::asr::MelSpecConfig plain;
    EXPECT_EQ(plain.sample_rate, loaded.sample_rate);
    EXPECT_EQ(plain.n_fft, loaded.n_fft);
    EXPECT_EQ(plain.n_mels, loaded.n_mels);
    EXPECT_EQ(plain.window_size, loaded.window_size);
    EXPECT_EQ(plain.window_stride, loaded.window_stride);
    EXPECT_EQ(plain.preemph, loaded.preemph);
    EXPECT_EQ(plain.normalize, loaded.normalize);
    EXPECT_EQ(plain.log_guard, loaded.log_guard);
    EXPECT_EQ(plain.f_min, loaded.f_min);
    EXPECT_EQ(plain.f_max, loaded.f_max);
    EXPECT_EQ(plain.stft_center_window, loaded.stft_center_window);
    EXPECT_EQ(plain.hann_periodic, loaded.hann_periodic);
    EXPECT_EQ(plain.mask_invalid_frames, loaded.mask_invalid_frames);
    // A file without the keys is not a streaming one: plain, periodic window, nothing masked.
    EXPECT_FALSE(plain.stft_center_window);
    EXPECT_TRUE(plain.hann_periodic);
    EXPECT_FALSE(plain.mask_invalid_frames);
}

TEST(PublicConfigDefaults, RecognizerConfigGpuSettingGivesAWorkingBackendHere) {
    // The recognizer derives the backend choice from the one signed setting: negative is the CPU.
    const korvel::asr::RecognizerConfig config;
    ggml_runtime::Params params;
    params.use_gpu = config.gpu >= 0;
    params.gpu_device_idx = std::max(config.gpu, 0);
    EXPECT_NO_THROW({ ggml_runtime::BackendManager manager(params); });
}

}  // namespace
}  // namespace korvel_test
