// The bundled sample data must keep running: its scripts load, start, tick and raise no script error.

#include "program_run.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace programtest
{
namespace
{

namespace fs = std::filesystem;

TEST(SampleDataTest, TheBundledScriptsStartAndTickWithoutAnError)
{
    ProgramFolder folder;
    // The scripts with the assets the build wrote beside them.
    fs::copy(fs::path(ZARN_SOURCE_DIR) / "data", folder.DataDir(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);

    RunOptions options;
    // Past the start-up logo's three seconds, so that the simulation ticks with its entities for a while.
    options.terminateAfter = std::chrono::milliseconds(5000);
    const zarntest::ProcessResult result = folder.Run(options);
    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Quorlan sample data: started"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("LOADING LUA SUCCESS"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Script error"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("attempt to"), std::string::npos) << result.output;
}

} // namespace
} // namespace programtest
