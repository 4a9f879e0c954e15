#pragma once
// What the online services are told about the machine: the operating system and the processor, memory
// and graphics facts, read once when the object is made.

#include <cstdint>
#include <string>

class SystemInfo
{
public:
    SystemInfo();

    // The distribution's own name for itself ("Debian GNU/Linux 12 (bookworm)"), else the kernel's.
    const std::string& GetOperatingSystem() const { return mOperatingSystem; }
    // {"os", "cpu", "cores", "ram_mb"} as one JSON object.
    std::string ToJson() const;

private:
    std::string mOperatingSystem;
    std::string mProcessor;
    int32_t mCores = 0;
    int64_t mMemoryMB = 0;
};
