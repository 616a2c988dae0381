/*
 * Runs the Java class RasterDriver once per scenario name, with the native library's directory
 * supplied, and shows the run's description when it fails.
 */
#include "testing/jvm/JavaRunner.h"

#include "gtest/gtest.h"

namespace {

class RasterJvm : public ::testing::TestWithParam<const char*> {};

TEST_P(RasterJvm, ScenarioPasses)
{
    const standin::jvm::JavaResult result =
        standin::jvm::runJava({VANTOR_JAVA_CLASS_PATH, VANTOR_UI_LIBRARY_DIR}, "RasterDriver", {GetParam()});
    EXPECT_TRUE(result.passed()) << result.describe();
}

INSTANTIATE_TEST_SUITE_P(Scenarios, RasterJvm, ::testing::Values("convolute", "shift", "refusals"));

} // namespace
