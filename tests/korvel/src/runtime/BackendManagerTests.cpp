#include <ggml-cpu.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "RuntimeTestSupport.h"
#include "runtime/ggml/backend.h"
#include "runtime/ggml/log.h"

using ggml_runtime::BackendManager;
using ggml_runtime::Params;
using korvel_test::LogCapture;

TEST(BackendManager, CpuOnlyListsEndWithTheCpuDefaults) {
    LogCapture log;
    BackendManager manager(Params{false, 0, ""});
    EXPECT_EQ(manager.gpu_backend, nullptr);
    ASSERT_FALSE(manager.backends.empty());
    EXPECT_STREQ(ggml_backend_name(manager.backends.back()), "CPU");
    ASSERT_FALSE(manager.buft_list.empty());
    EXPECT_EQ(manager.buft_list.back().second, ggml_backend_cpu_buffer_type());
    for (const auto& [device, buft] : manager.buft_list) {
        EXPECT_EQ(ggml_backend_dev_type(device), GGML_BACKEND_DEVICE_TYPE_CPU);
    }
    EXPECT_EQ(manager.get_backends(), manager.backends);
    EXPECT_EQ(manager.get_buft_list(), manager.buft_list);
    EXPECT_FALSE(log.contains("Device 0:")) << "devices are listed only when a GPU is asked for";
    EXPECT_TRUE(log.contains("korvel/src/runtime/ggml/backend:"));
    EXPECT_TRUE(log.contains("<init_backends> Using CPU backend\n"));
    EXPECT_TRUE(log.contains("Using BLAS backend\n")) << "the BLAS backend plays the accelerator";
}

TEST(BackendManager, GpuRequestWithoutAGpuFailsWithTheIndex) {
    LogCapture log;
    for (int index : {0, 3}) {
        try {
            BackendManager manager(Params{true, index, ""});
            FAIL() << "a GPU request must fail on a machine without one";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "use_gpu=true but no matching GPU device found (gpu_device_idx=" +
                          std::to_string(index) + ")");
        }
    }
    EXPECT_TRUE(log.contains("Device 0: ")) << "every device is listed while searching";
}

TEST(BackendManager, ParamsKeepThePositionalTablePath) {
    korvel_test::QuietLog quiet;
    BackendManager manager(Params{false, 0, "/models/pe.bin"});
    EXPECT_STREQ(manager.params.pe_bin_path, "/models/pe.bin");
}

TEST(RuntimeLog, ShortAndLongMessagesKeepTheirLimits) {
    LogCapture log;
    const std::string exact(1023, 'a');
    const std::string longer(5000, 'b');
    ggml_runtime::log_internal(GGML_LOG_LEVEL_WARN, "src/x", 7, "tag", "%s", exact.c_str());
    ggml_runtime::log_internal(GGML_LOG_LEVEL_INFO, "src/x", 8, "tag", "%s", longer.c_str());
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "src/x:7:<tag> " + exact);
    EXPECT_EQ(lines[1].size(), 4095u) << "the long path cuts at the 4096-byte line buffer";
    EXPECT_EQ(lines[1].substr(0, 14), "src/x:8:<tag> ");
    EXPECT_EQ(log.levels()[0], GGML_LOG_LEVEL_WARN);

    const std::string medium(2100, 'c');
    ggml_runtime::log_internal(GGML_LOG_LEVEL_INFO, "f", 1, "t", "%s", medium.c_str());
    EXPECT_EQ(log.lines()[2].size(), 2100u + 8u) << "a 1024+ message is not cut at 2047";
}

TEST(RuntimeLog, FormatBuildsTextsOfAnyLength) {
    EXPECT_EQ(ggml_runtime::format("%s=%d", "n", 42), "n=42");
    EXPECT_EQ(ggml_runtime::format("%s", std::string(10000, 'x').c_str()).size(), 10000u);
    EXPECT_EQ(ggml_runtime::format("%s", ""), "");
}
