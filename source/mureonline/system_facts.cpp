/*
 * Reads facts about the running machine from system files, uname, sysconf, SDL and OpenGL, and
 * picks single values out of "key, separator, value" text. A fact that cannot be had comes back as
 * an empty string or zero instead of an error. The graphics part depends on what the process has
 * set up by the time of the call.
 */
#include "mureonline/system_facts.h"

#include <SDL.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace
{

constexpr unsigned kGlRenderer = 0x1F01;
constexpr unsigned kGlVersion = 0x1F02;
// Nothing of this size is a system file we read; a bound keeps a strange /proc from holding us.
constexpr std::streamsize kMaxFactFileBytes = 4 << 20;

std::string GlString(unsigned name)
{
    using GetString = const unsigned char* (*)(unsigned);
    // Looked up through SDL at run time. The result may be null, and so may the string that
    // glGetString returns.
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* text = getString != nullptr ? getString(name) : nullptr;
    return text != nullptr ? reinterpret_cast<const char*>(text) : std::string();
}

class MachineFacts final : public SystemFactSource
{
public:
    std::string ReadFile(const char* path) const override
    {
        std::ifstream file(path, std::ios::binary);
        std::string text;
        char buffer[8192];
        // Read in chunks until the end, since files under /proc report a size of zero. A file that
        // fails to open skips the loop and gives an empty text.
        while (file && static_cast<std::streamsize>(text.size()) < kMaxFactFileBytes)
        {
            file.read(buffer, sizeof(buffer));
            // The last chunk is usually short: 10000 bytes arrive as 8192 and then 1808.
            text.append(buffer, static_cast<size_t>(file.gcount()));
        }
        return text;
    }

    std::string KernelRelease() const override
    {
        utsname names{};
        return uname(&names) == 0 ? std::string(names.release) : std::string();
    }

    uint32_t LogicalProcessorCount() const override
    {
        const long count = sysconf(_SC_NPROCESSORS_ONLN);
        // sysconf returns -1 on failure, which must not become a huge unsigned count.
        return count > 0 ? static_cast<uint32_t>(count) : 0;
    }

    const CpuIdInfo& CpuId() const override { return gCpuIdInfo; }

    GraphicsFacts Graphics() const override
    {
        GraphicsFacts facts;
        // The display queries below need SDL's video subsystem; without it the default facts are
        // returned.
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
            return facts;
        SDL_DisplayMode mode{};
        if (SDL_GetCurrentDisplayMode(0, &mode) == 0)
        {
            facts.bitsPerPixel = SDL_BITSPERPIXEL(mode.format);
            facts.horizontalResolution = static_cast<uint32_t>(std::max(mode.w, 0));
            facts.verticalResolution = static_cast<uint32_t>(std::max(mode.h, 0));
            facts.refreshRate = static_cast<uint32_t>(std::max(mode.refresh_rate, 0));
            // Starting from the current rate keeps the maximum from falling below it, even when
            // the mode list cannot be read and the loop does not run.
            facts.maxRefreshRate = facts.refreshRate;
            const int modes = SDL_GetNumDisplayModes(0);
            for (int i = 0; i < modes; ++i)
                if (SDL_GetDisplayMode(0, i, &mode) == 0)
                    facts.maxRefreshRate =
                        std::max(facts.maxRefreshRate, static_cast<uint32_t>(std::max(mode.refresh_rate, 0)));
        }
        // glGetString needs a context that is current on the calling thread.
        if (SDL_GL_GetCurrentContext() != nullptr)
        {
            facts.name = GlString(kGlRenderer);
            facts.driverVersion = GlString(kGlVersion);
        }
        return facts;
    }
};

std::string Trim(const std::string& text)
{
    // Quotes count as blanks, so a quoted os-release value loses them at both ends; those inside
    // the text stay.
    const char* blanks = " \t\r\"'";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

const SystemFactSource& GetMachineFacts()
{
    static const MachineFacts sFacts;
    return sFacts;
}

std::string FindFactValue(const std::string& text, const std::string& key, char separator)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        // The first separator splits the line, so later ones stay in the value: "a=b=c" gives
        // "b=c" for the key "a".
        const size_t at = line.find(separator);
        if (at == std::string::npos)
            continue;
        // The whole key must match, so "model" does not find "model name". /proc/cpuinfo repeats
        // its keys for each processor; the first block wins.
        if (Trim(line.substr(0, at)) == key)
            return Trim(line.substr(at + 1));
    }
    return std::string();
}
