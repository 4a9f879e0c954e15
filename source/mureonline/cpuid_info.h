#pragma once
// What the processor says of itself through CPUID, read once before main runs.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct CpuIdInfo
{
    uint32_t highestLeaf = 0;
    uint32_t highestExtendedLeaf = 0;
    std::string vendor; // leaf 0's EBX, EDX, ECX: 12 characters
    std::string brand;  // extended leaves 0x80000002 to 0x80000004: 48 characters
    bool isIntel = false;
    bool isAMD = false;
    uint32_t leaf1Ecx = 0;
    uint32_t leaf1Edx = 0;
    uint32_t leaf7Ebx = 0;
    uint32_t leaf7Ecx = 0;
    uint32_t extendedLeaf1Ecx = 0;
    uint32_t extendedLeaf1Edx = 0;
    // EAX, EBX, ECX, EDX of every standard leaf, then of every extended leaf (sub-leaf 0).
    std::vector<std::array<uint32_t, 4>> standardLeaves;
    std::vector<std::array<uint32_t, 4>> extendedLeaves;

    static CpuIdInfo Read();
};

extern const CpuIdInfo gCpuIdInfo;

// "SSE", "SSE2", "SSE3", "SSSE3", "SSE4a" (AMD only), "SSE41", "SSE42", "AVX", "AVX2", those present, in
// that order.
std::vector<std::string> CpuFeatureNames(const CpuIdInfo& info);
// Leaf 1's features alone, comma-separated: "SSE", "SSE2", "SSE3", "SSSE3", "SSE41", "SSE42", "AVX".
std::string CpuLeaf1FeatureText(const CpuIdInfo& info);
