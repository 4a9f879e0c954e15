// The start-up logo, drawn from whichever source of the default mount holds it.

#include "program_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <set>
#include <sstream>

namespace programtest
{
namespace
{

namespace fs = std::filesystem;

const std::string kLogoPath = "images/startup_logo.tex";
std::string RepositoryData(const std::string& relative)
{
    return zarntest::ReadFile(fs::path(ZARN_SOURCE_DIR) / "data" / relative);
}

// The logo's shaders, and the game's effect files (the sky gradient, the animations) with the compiled shaders
// they name: the game loads them when it starts.
std::vector<std::string> StartupShaders()
{
    std::set<std::string> files = {"dx11/startuplogo.vs.bin", "dx11/startuplogo.ps.bin"};
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(ZARN_SOURCE_DIR) / "data" / "shaders"))
    {
        if (entry.path().extension() != ".qsh")
            continue;
        const std::string effect = entry.path().filename().string();
        files.insert(effect);
        std::istringstream words(RepositoryData("shaders/" + effect));
        std::string shader;
        for (int i = 0; i < 2 && words >> shader; ++i)
            files.insert("dx11/" + shader + ".bin");
    }
    return {files.begin(), files.end()};
}

// Draws of the logo quad in a recorded draw log: its blend state, and a texture of its own (not the
// DEFAULT one, handle 0, which a failed load falls back to) bound on stage 0 with clamping.
bool IsLogoDraw(const std::string& line)
{
    const size_t state = line.find("state=0x");
    const size_t texture = line.find(" tex=0:");
    if (state == std::string::npos || texture == std::string::npos)
        return false;
    if (std::strtoull(line.c_str() + state + 8, nullptr, 16) != 0x0656500Full)
        return false;
    char* end = nullptr;
    const unsigned long handle = std::strtoul(line.c_str() + texture + 7, &end, 10);
    return handle != 0 && std::string(end).rfind("/0x2a", 0) == 0;
}

size_t CountLogoDraws(const std::string& drawLog)
{
    size_t count = 0;
    size_t start = 0;
    while (start < drawLog.size())
    {
        size_t end = drawLog.find('\n', start);
        if (end == std::string::npos)
            end = drawLog.size();
        if (IsLogoDraw(drawLog.substr(start, end - start)))
            ++count;
        start = end + 1;
    }
    return count;
}

enum class LogoSource
{
    None,
    DataFolder,
    ScriptsPackage, // ../data_scripts.zip, the newest source of the default mount
};

struct LogoCase
{
    const char* name;
    LogoSource source;
    size_t expectedDraws;
};

void PrintTo(const LogoCase& c, std::ostream* out)
{
    *out << c.name;
}

class StartupLogoTest : public ::testing::TestWithParam<LogoCase>
{
};

TEST_P(StartupLogoTest, DrawnForTheFiveStartupFramesWhenItsFileIsThere)
{
    ProgramFolder folder;
    for (const auto& shader : StartupShaders())
    {
        const std::string bytes = RepositoryData("shaders/" + shader);
        ASSERT_FALSE(bytes.empty()) << "the build writes data/shaders/" << shader;
        folder.Write("data/shaders/" + shader, bytes);
    }
    const std::string logo = RepositoryData(kLogoPath);
    ASSERT_FALSE(logo.empty());
    if (GetParam().source == LogoSource::DataFolder)
        folder.Write("data/" + kLogoPath, logo);
    if (GetParam().source == LogoSource::ScriptsPackage)
        folder.Write("data_scripts.zip", MakeStoredZip({{kLogoPath, logo}}));

    const fs::path drawLog = folder.Root() / "draws.txt";
    RunOptions options;
    // The game's sound banks are no part of this data, and their missing files would be logged as errors.
    options.args = {"-nosound"};
    options.environment["ZARN_GFX_DRAWLOG"] = drawLog.string();
    options.terminateAfter = std::chrono::milliseconds(1000);
    const zarntest::ProcessResult result = folder.Run(options);

    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(CountLogoDraws(zarntest::ReadFile(drawLog)), GetParam().expectedDraws) << zarntest::ReadFile(drawLog);
    EXPECT_EQ(result.output.find("ERROR"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Failed to load texture"), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(Sources, StartupLogoTest,
                         ::testing::Values(LogoCase{"NoLogo", LogoSource::None, 0},
                                           LogoCase{"DataFolder", LogoSource::DataFolder, 5},
                                           LogoCase{"ScriptsPackage", LogoSource::ScriptsPackage, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace programtest
