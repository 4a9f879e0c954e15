/*
 * Takes a snapshot of the processor's CPUID answers and turns its feature bits into names. Read
 * stores the raw leaves first and then picks vendor, feature words and brand out of them, each
 * behind a check that the leaf exists. On other processors the snapshot keeps its defaults, so
 * both name functions return nothing.
 */
#include "mureonline/cpuid_info.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace
{

// Gives EAX, EBX, ECX, EDX in that order, which the indices in Read rely on. Sub-leaf 0 is asked
// for explicitly because leaf 7 answers by sub-leaf.
std::array<uint32_t, 4> Query(uint32_t leaf)
{
    std::array<uint32_t, 4> registers = {0, 0, 0, 0};
#if defined(__x86_64__) || defined(__i386__)
    __cpuid_count(leaf, 0, registers[0], registers[1], registers[2], registers[3]);
#else
    (void)leaf;
#endif
    return registers;
}

bool Bit(uint32_t word, int bit)
{
    return (word >> bit) & 1u;
}

} // namespace

// Filled during static initialization, so constructors of static objects in other source files
// cannot count on it being ready.
const CpuIdInfo gCpuIdInfo = CpuIdInfo::Read();

CpuIdInfo CpuIdInfo::Read()
{
    CpuIdInfo info;
#if defined(__x86_64__) || defined(__i386__)
    const std::array<uint32_t, 4> leaf0 = Query(0);
    info.highestLeaf = leaf0[0];
    char vendor[13] = {};
    // The vendor text runs through EBX, EDX, ECX, hence indices 1, 3, 2; the 13th byte stays zero
    // and ends the string.
    std::memcpy(vendor, &leaf0[1], 4);
    std::memcpy(vendor + 4, &leaf0[3], 4);
    std::memcpy(vendor + 8, &leaf0[2], 4);
    info.vendor = vendor;
    info.isIntel = info.vendor == "GenuineIntel";
    info.isAMD = info.vendor == "AuthenticAMD";
    for (uint32_t leaf = 0; leaf <= info.highestLeaf; ++leaf)
        info.standardLeaves.push_back(Query(leaf));
    info.highestExtendedLeaf = Query(0x80000000u)[0];
    // Stops after 256 leaves however high the reported limit is, and does not run at all when the
    // answer lies below 0x80000000.
    for (uint32_t leaf = 0x80000000u; leaf <= info.highestExtendedLeaf && leaf < 0x80000100u; ++leaf)
        info.extendedLeaves.push_back(Query(leaf));
    if (info.highestLeaf >= 1)
    {
        info.leaf1Ecx = info.standardLeaves[1][2];
        info.leaf1Edx = info.standardLeaves[1][3];
    }
    if (info.highestLeaf >= 7)
    {
        info.leaf7Ebx = info.standardLeaves[7][1];
        info.leaf7Ecx = info.standardLeaves[7][2];
    }
    if (info.highestExtendedLeaf > 0x80000000u)
    {
        info.extendedLeaf1Ecx = info.extendedLeaves[1][2];
        info.extendedLeaf1Edx = info.extendedLeaves[1][3];
    }
    // Entries 2 to 4 are leaves 0x80000002 to 0x80000004, 16 characters each; the 49th byte ends
    // the string.
    if (info.highestExtendedLeaf >= 0x80000004u)
    {
        char brand[49] = {};
        for (int i = 0; i < 3; ++i)
            std::memcpy(brand + 16 * i, info.extendedLeaves[2 + i].data(), 16);
        info.brand = brand;
    }
#endif
    return info;
}

std::vector<std::string> CpuFeatureNames(const CpuIdInfo& info)
{
    std::vector<std::string> names;
    if (Bit(info.leaf1Edx, 25))
        names.push_back("SSE");
    if (Bit(info.leaf1Edx, 26))
        names.push_back("SSE2");
    if (Bit(info.leaf1Ecx, 0))
        names.push_back("SSE3");
    if (Bit(info.leaf1Ecx, 9))
        names.push_back("SSSE3");
    if (info.isAMD && Bit(info.extendedLeaf1Ecx, 6))
        names.push_back("SSE4a");
    if (Bit(info.leaf1Ecx, 19))
        names.push_back("SSE41");
    if (Bit(info.leaf1Ecx, 20))
        names.push_back("SSE42");
    if (Bit(info.leaf1Ecx, 28))
        names.push_back("AVX");
    if (Bit(info.leaf7Ebx, 5))
        names.push_back("AVX2");
    return names;
}

std::string CpuLeaf1FeatureText(const CpuIdInfo& info)
{
    // The order of the rows is the order in the text; a comma goes in only once something is
    // there, as in "SSE,SSE2".
    const struct
    {
        uint32_t word;
        int bit;
        const char* name;
    } features[] = {
        {info.leaf1Edx, 25, "SSE"},  {info.leaf1Edx, 26, "SSE2"},  {info.leaf1Ecx, 0, "SSE3"},
        {info.leaf1Ecx, 9, "SSSE3"}, {info.leaf1Ecx, 19, "SSE41"}, {info.leaf1Ecx, 20, "SSE42"},
        {info.leaf1Ecx, 28, "AVX"},
    };
    std::string text;
    for (const auto& feature : features)
        if (Bit(feature.word, feature.bit))
            text += (text.empty() ? "" : ",") + std::string(feature.name);
    return text;
}
