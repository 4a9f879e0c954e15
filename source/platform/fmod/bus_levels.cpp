/*
 * Collects volume and pause settings by bus path and combines those that apply to a given bus.
 */
#include "platform/fmod/bus_levels.h"

#include <strings.h>

namespace fmodlayer
{

bool IsBusAtOrBelow(const std::string& bus, const std::string& ancestor)
{
    if (ancestor == "bus:/")
        return true;
    // "bus:/SFX" covers "bus:/SFX/UI" but not "bus:/SFX2", whose next character is no slash.
    if (bus.size() < ancestor.size() || strncasecmp(bus.c_str(), ancestor.c_str(), ancestor.size()) != 0)
        return false;
    return bus.size() == ancestor.size() || bus[ancestor.size()] == '/';
}

void BusLevels::Add(const std::string& busPath, float gain, bool paused)
{
    // Neutral settings change no result and are dropped; otherwise the path's address is kept.
    if (gain != 1.0f || paused)
        mEntries.push_back(Entry{&busPath, gain, paused});
}

BusLevels::Level BusLevels::For(const std::string& busPath) const
{
    Level level;
    for (const Entry& entry : mEntries)
        if (IsBusAtOrBelow(busPath, *entry.path))
        {
            level.gain *= entry.gain;
            level.paused = level.paused || entry.paused;
        }
    return level;
}

} // namespace fmodlayer
