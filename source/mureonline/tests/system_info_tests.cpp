// The machine's description from facts a test fills in: the text summary and both JSON shapes, with the
// cases that drop a part (no features, no colour depth) and the processor features that depend on the
// vendor.

#include "mureonline/system_info.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace
{

// Descriptions are built from a fake source of facts and compared as whole strings, so member
// order, spacing and number formats are all fixed by these tests. SystemInfo gives the text
// summary and one JSON shape, while QueryWmiSystemInfo gives the other from the same facts. The
// two pick different facts for core count and clock speed, so their expected values differ on
// purpose. Tests that need another machine change the public fields of the fake before building
// the description. The last test uses the real machine and checks only what holds on any host.
constexpr const char* kCpuInfo = "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Test CPU @ 3.00GHz\n"
                                 "cpu MHz\t\t: 2995.123\ncpu cores\t: 4\n\nprocessor\t: 1\nvendor_id\t: GenuineIntel\n";

class FakeFacts final : public SystemFactSource
{
public:
    FakeFacts()
    {
        files["/etc/os-release"] = "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n";
        // Holds a current clock of 2995.123 MHz and 4 cores, against the 4200 MHz maximum below
        // and the 8 logical processors reported further down, so a mix-up of sources shows in the
        // results.
        files["/proc/cpuinfo"] = kCpuInfo;
        // Two 8 GiB modules.
        files["/proc/meminfo"] = "MemTotal:       16777216 kB\nMemFree:         1000 kB\n";
        // In kHz: the hardware statistics turn 4200000 into a clockSpeed of 4200.
        files["/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"] = "4200000\n";
        // Processor feature bits as CPUID reports them: SSE and SSE2 here, then SSE3, SSSE3,
        // SSE4.1, SSE4.2 and AVX, and AVX2 from leaf 7.
        cpu.leaf1Edx = (1u << 25) | (1u << 26);
        cpu.leaf1Ecx = 1u | (1u << 9) | (1u << 19) | (1u << 20) | (1u << 28);
        cpu.leaf7Ebx = 1u << 5;
        graphics.name = "llvmpipe (LLVM 15.0.6, 256 bits)";
        graphics.driverVersion = "4.5 (Core Profile) Mesa 22.3.6";
        // 512 MiB, expected as 536870912 bytes from SystemInfo and as 512 from the hardware
        // statistics.
        graphics.videoMemoryBytes = 512ull << 20;
        graphics.bitsPerPixel = 32;
        graphics.horizontalResolution = 1920;
        graphics.verticalResolution = 1080;
        graphics.refreshRate = 60;
        graphics.maxRefreshRate = 144;
    }

    // An unknown path reads as empty text, so erasing an entry stands for a file that cannot be
    // read.
    std::string ReadFile(const char* path) const override
    {
        const auto found = files.find(path);
        return found != files.end() ? found->second : std::string();
    }
    std::string KernelRelease() const override { return "6.1.0-18-amd64"; }
    uint32_t LogicalProcessorCount() const override { return 8; }
    const CpuIdInfo& CpuId() const override { return cpu; }
    GraphicsFacts Graphics() const override { return graphics; }

    std::map<std::string, std::string> files;
    CpuIdInfo cpu;
    GraphicsFacts graphics;
};

TEST(SystemInfoTest, TextSummaryFromTheFacts)
{
    const FakeFacts facts;
    // The 16777216 kB of memory become 17179869184 bytes, the clock loses its fraction, and
    // NumCores is the logical count of 8, not the 4 in the processor file.
    EXPECT_EQ(SystemInfo(facts).ToText(), "OS: Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64 64-bit \n"
                                          "RAM: 17179869184\n"
                                          "CPU: Test CPU @ 3.00GHz, MHz: 2995, NumCores:8, "
                                          "Features:SSE,SSE2,SSE3,SSSE3,SSE41,SSE42,AVX,AVX2\n"
                                          "GPU: llvmpipe (LLVM 15.0.6, 256 bits)\n"
                                          "VRAM: 536870912\n"
                                          "Resolution: 1920 x 1080\n"
                                          "Refresh Rate: 60 Hz\n"
                                          "BPP: 32\n");
    EXPECT_EQ(SystemInfo(facts).GetOperatingSystem(), "Debian GNU/Linux 12 (bookworm)");
}

TEST(SystemInfoTest, JsonFromTheFactsInItsMemberOrder)
{
    FakeFacts facts;
    // The backslashes before the inner quotes are part of the file's text. They are kept in the
    // name, so the JSON below escapes both the backslash and the quote; the tab comes out as \t.
    facts.files["/etc/os-release"] = "PRETTY_NAME=\"Say \\\"hi\\\"\tnow\"\n";
    EXPECT_EQ(SystemInfo(facts).ToJson(),
              R"j({"SystemInfo":{"OS":{"name":"Say \\\"hi\\\"\tnow","RAM":"17179869184","version":"6.1.0-18-amd64",)j"
              R"j("architecture":"64-bit","platformSpecific":""},"CPU":{"name":"Test CPU @ 3.00GHz",)j"
              R"j("manufacturer":"GenuineIntel","numCores":8,"features":["SSE","SSE2","SSE3","SSSE3","SSE41",)j"
              R"j("SSE42","AVX","AVX2"],"clockSpeedMHz":2995},"GPU":{"name":"llvmpipe (LLVM 15.0.6, 256 bits)",)j"
              R"j("VRAM":536870912,"bitsPerPixel":32,"horizontalResolution":1920,"verticalResolution":1080,)j"
              R"j("refreshRate":60,"maxRefreshRate":144}}})j");
}

TEST(SystemInfoTest, EmptyFeaturesAndNoColourDepthDropTheirParts)
{
    FakeFacts facts;
    // Clears the feature bits only; the processor's name and clock still come from the file.
    facts.cpu = CpuIdInfo();
    facts.graphics.bitsPerPixel = 0;
    const SystemInfo info(facts);
    const std::string text = info.ToText();
    // The line break straight after the count shows that the whole Features part is gone, not just
    // its values.
    EXPECT_NE(text.find("CPU: Test CPU @ 3.00GHz, MHz: 2995, NumCores:8\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("BPP"), std::string::npos) << text;
    const nlohmann::json json = nlohmann::json::parse(info.ToJson());
    EXPECT_FALSE(json["SystemInfo"]["CPU"].contains("features"));
    // The two shapes differ here: SystemInfo drops the member, the hardware statistics keep it as
    // an empty string.
    EXPECT_NE(QueryWmiSystemInfo(facts)->find(R"("features":"")"), std::string::npos);
}

TEST(SystemInfoTest, ProcessorFeaturesDependOnTheBitsAndTheVendor)
{
    // The first two rows differ only in vendor, so the SSE4a bit alone must not be enough. The
    // leaf 1 bits stay as the fake sets them, which is why SSE to AVX appear in each row.
    const struct
    {
        bool amd;
        uint32_t extendedEcx;
        uint32_t leaf7Ebx;
        std::string features;
    } cases[] = {
        {true, 1u << 6, 1u << 5, "SSE,SSE2,SSE3,SSSE3,SSE4a,SSE41,SSE42,AVX,AVX2"},
        {false, 1u << 6, 1u << 5, "SSE,SSE2,SSE3,SSSE3,SSE41,SSE42,AVX,AVX2"}, // Intel: no SSE4a
        {true, 0, 0, "SSE,SSE2,SSE3,SSSE3,SSE41,SSE42,AVX"},                   // no AVX2
    };
    for (const auto& c : cases)
    {
        FakeFacts facts;
        facts.cpu.isAMD = c.amd;
        facts.cpu.extendedLeaf1Ecx = c.extendedEcx;
        facts.cpu.leaf7Ebx = c.leaf7Ebx;
        const SystemInfo info(facts);
        std::string joined;
        // Joined in the order given, so the comparison checks the order of the names too.
        for (const std::string& name : info.GetCPU().features)
            joined += (joined.empty() ? "" : ",") + name;
        EXPECT_EQ(joined, c.features);
    }
}

TEST(SystemInfoTest, HardwareStatisticsInTheirOwnShape)
{
    const FakeFacts facts;
    // Unlike SystemInfo, this shape counts 4 physical cores, takes the maximum clock, gives memory
    // in megabytes (16777216 / 1024 = 16384) and ends its features at AVX although the AVX2 bit is
    // set.
    EXPECT_EQ(QueryWmiSystemInfo(facts),
              R"j({"OS":{"name":"Debian GNU/Linux 12 (bookworm)","version":"6.1.0-18-amd64","architecture":"64-bit",)j"
              R"j("platformSpecific":"SP 0.0"},"CPU":{"name":"Test CPU @ 3.00GHz","manufacturer":"GenuineIntel",)j"
              R"j("features":"SSE,SSE2,SSE3,SSSE3,SSE41,SSE42,AVX","numCores":4,"clockSpeed":4200},)j"
              R"j("RAM":{"megsOfRam":16384},"GPU":{"name":"llvmpipe (LLVM 15.0.6, 256 bits)","megsOfRam":512,)j"
              R"j("driverVersion":"4.5 (Core Profile) Mesa 22.3.6","driverDate":"",)j"
              R"j("videoModeDescription":"1920 x 1080 x 32 bits","refreshRate":60}})j");

    FakeFacts unreadable;
    // Only the files go; the processor bits, graphics and kernel release still answer.
    unreadable.files.clear();
    EXPECT_FALSE(QueryWmiSystemInfo(unreadable).has_value());
    // Nothing readable still gives a whole description.
    const nlohmann::json json = nlohmann::json::parse(SystemInfo(unreadable).ToJson(), nullptr, false);
    // Parsing runs with exceptions off, so broken JSON gives a discarded value that fails this
    // check instead of throwing.
    EXPECT_TRUE(json.is_object());
}

TEST(SystemInfoTest, ThisMachineDescribesItself)
{
    const SystemInfo info;
    EXPECT_FALSE(info.GetOperatingSystem().empty());
    EXPECT_GT(info.GetCPU().numCores, 0u);
    EXPECT_GT(info.GetOS().RAM, 0u);
    EXPECT_TRUE(nlohmann::json::parse(info.ToJson(), nullptr, false).is_object());
    // Must hold before the result is dereferenced below.
    ASSERT_TRUE(QueryWmiSystemInfo().has_value());
    EXPECT_TRUE(nlohmann::json::parse(*QueryWmiSystemInfo(), nullptr, false).is_object());
}

} // namespace
