#pragma once
// The machine the game runs on, for the log, for reports and for the online client's metrics: operating
// system, memory, processor and graphics, gathered once when the object is made, rendered as a text
// summary or as one JSON object. QueryWmiSystemInfo is the second, differently shaped description that
// start-up logs as the hardware statistics.

#include "mureonline/system_facts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class SystemInfo
{
public:
    struct OSInfo
    {
        std::string name;
        std::string version;
        std::string architecture;
        std::string platformSpecific;
        uint64_t RAM = 0; // bytes
    };
    struct CPUInfo
    {
        std::string name;
        std::string manufacturer;
        uint32_t clockSpeedMHz = 0;
        uint32_t numCores = 0;
        std::vector<std::string> features;
    };
    struct GPUInfo
    {
        std::string name;
        uint64_t VRAM = 0;
        uint32_t bitsPerPixel = 0;
        uint32_t horizontalResolution = 0;
        uint32_t verticalResolution = 0;
        uint32_t refreshRate = 0;
        uint32_t maxRefreshRate = 0;
    };

    // Never fails: a fact that cannot be read stays empty or 0.
    explicit SystemInfo(const SystemFactSource& facts = GetMachineFacts());

    std::string ToText() const;
    std::string ToJson() const;
    std::string GetOperatingSystem() const { return mOS.name; }

    const OSInfo& GetOS() const { return mOS; }
    const CPUInfo& GetCPU() const { return mCPU; }
    const GPUInfo& GetGPU() const { return mGPU; }

private:
    OSInfo mOS;
    CPUInfo mCPU;
    GPUInfo mGPU;
};

// {"OS":{...},"CPU":{...},"RAM":{"megsOfRam":...},"GPU":{...}} on one line; none when neither the
// processor nor the memory can be read.
std::optional<std::string> QueryWmiSystemInfo(const SystemFactSource& facts = GetMachineFacts());
