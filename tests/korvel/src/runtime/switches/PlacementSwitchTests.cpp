// Runs with KORVEL_LOG_PLACEMENT=1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "RuntimeTestSupport.h"
#include "runtime/ggml/tensor_container.h"

// The switch is set before the library first reads it; each test executable is its own process.
[[maybe_unused]] static const bool kSwitchSet = setenv("KORVEL_LOG_PLACEMENT", "1", 1) == 0;

TEST(PlacementSwitch, EveryDeclarationLogsItsPlacement) {
    ggml_runtime::BackendManager& manager = korvel_test::cpu_manager();
    korvel_test::LogCapture log;
    ggml_runtime::TensorContainer container(manager.get_buft_list(), {});
    container.create_tensor_1d("encoder.weight", GGML_TYPE_F16, 4);
    ASSERT_EQ(log.lines().size(), 1u);
    const std::string file = "korvel/src/runtime/ggml/tensor_container:";
    const std::string line = log.lines()[0];
    EXPECT_EQ(line, file + line.substr(file.size(), line.find(':', file.size()) - file.size()) +
                        ":<m_create_tensor> placement: encoder.weight                              "
                        "     type=f16     -> CPU\n");
}
