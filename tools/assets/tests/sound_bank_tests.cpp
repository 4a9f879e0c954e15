// Sound banks from their descriptions: the sample bank is one the sound layer loads, its strings bank names
// every path in it, and a description the layer would refuse is stopped at build time with its line.

#include "assets/image.h"
#include "assets/sound_bank.h"

#include "platform/fmod/bank_description.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{

using namespace zarnassets;

bool Has(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(SoundBankTest, TheSampleBankLoadsAndItsStringsBankNamesEveryPath)
{
    std::string text;
    std::string error;
    ASSERT_TRUE(ReadWholeFile(std::string(ZARN_SOURCE_DIR) + "/assets/sound/Master.bank", text, error)) << error;
    ASSERT_TRUE(CheckSoundBank(text, error)) << error;
    fmodlayer::BankDescription bank;
    ASSERT_EQ(fmodlayer::ParseBankDescription(text, bank), FMOD_OK);
    // What the scene plays: a looping ambience and a short 3D footstep.
    const auto event = [&](const std::string& path)
    {
        return std::find_if(bank.events.begin(), bank.events.end(),
                            [&](const fmodlayer::EventDescriptionData& e) { return e.path == path; });
    };
    ASSERT_NE(event("event:/ambience/meadow"), bank.events.end());
    EXPECT_EQ(event("event:/ambience/meadow")->lengthSeconds, 0.0f) << "loops until stopped";
    ASSERT_NE(event("event:/sfx/footstep"), bank.events.end());
    EXPECT_TRUE(event("event:/sfx/footstep")->is3D);
    EXPECT_GT(event("event:/sfx/footstep")->lengthSeconds, 0.0f);

    fmodlayer::BankDescription strings;
    ASSERT_EQ(fmodlayer::ParseBankDescription(WriteStringsBank(text), strings), FMOD_OK);
    for (const std::vector<std::string>* paths : {&bank.buses, &bank.vcas, &bank.snapshots})
        for (const std::string& path : *paths)
            EXPECT_TRUE(Has(strings.strings, path)) << path;
    for (const fmodlayer::EventDescriptionData& e : bank.events)
        EXPECT_TRUE(Has(strings.strings, e.path)) << e.path;
    EXPECT_TRUE(strings.events.empty());
}

TEST(SoundBankTest, ADescriptionTheLayerRefusesIsReportedWithItsLine)
{
    struct Case
    {
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"# no header\nbus bus:/A\n", "line 2: the first entry must be \"bank 1\""},
        {"bank 1\nbus bus:/A\n\nevent event:/x length=-1\n", "line 4: refused: event event:/x length=-1"},
        {"bank 1\n# fine so far\nvca master\n", "line 3: refused: vca master"},
        {"", "the description has no \"bank 1\" line"},
    };
    for (const Case& c : cases)
    {
        std::string error;
        EXPECT_FALSE(CheckSoundBank(c.text, error)) << c.text;
        EXPECT_EQ(error, c.reason) << c.text;
    }
}

} // namespace
