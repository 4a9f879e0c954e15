#pragma once
// Where the system information reads the machine: system files (/etc/os-release, /proc/cpuinfo,
// /proc/meminfo, the processor's frequency limits), the kernel's name, the processor count, CPUID, and the
// graphics device as the OpenGL strings and the display mode report it. Tests fill a source of their own.

#include "mureonline/cpuid_info.h"

#include <cstdint>
#include <string>

struct GraphicsFacts
{
    std::string name;          // GL_RENDERER
    std::string driverVersion; // GL_VERSION
    uint64_t videoMemoryBytes = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t horizontalResolution = 0;
    uint32_t verticalResolution = 0;
    uint32_t refreshRate = 0;
    uint32_t maxRefreshRate = 0;
};

class SystemFactSource
{
public:
    virtual ~SystemFactSource() = default;
    // The whole file; empty when it cannot be read.
    virtual std::string ReadFile(const char* path) const = 0;
    // uname's release ("6.1.0-18-amd64"); empty when unknown.
    virtual std::string KernelRelease() const = 0;
    virtual uint32_t LogicalProcessorCount() const = 0;
    virtual const CpuIdInfo& CpuId() const = 0;
    // Empty while no OpenGL context is current and no display is open.
    virtual GraphicsFacts Graphics() const = 0;
};

// This machine.
const SystemFactSource& GetMachineFacts();

// The value of the first line "<key>=<value>" (os-release) or "<key> : <value>" (cpuinfo, meminfo), without
// surrounding blanks and quotes; empty when absent.
std::string FindFactValue(const std::string& text, const std::string& key, char separator);
