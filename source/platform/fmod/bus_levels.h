#pragma once
// How loud the buses are heard and whether they are paused, gathered once an update from the buses' own
// volume, mute and pause, the VCAs that turn them up or down, and the snapshots that play: each setting counts
// for its bus and every bus below it, and an event takes the product over its bus and those above it. Paths
// compare without regard to case, as the Studio system's lookups do. The paths are the banks' own strings,
// held only for the update.

#include <string>
#include <vector>

namespace fmodlayer
{

class BusLevels
{
public:
    struct Level
    {
        float gain = 1.0f;
        bool paused = false;
    };

    void Clear() { mEntries.clear(); }
    void Add(const std::string& busPath, float gain, bool paused);
    Level For(const std::string& busPath) const;

private:
    struct Entry
    {
        const std::string* path;
        float gain;
        bool paused;
    };
    std::vector<Entry> mEntries;
};

// Whether `bus` is `ancestor` or a bus below it ("bus:/" is above every bus).
bool IsBusAtOrBelow(const std::string& bus, const std::string& ancestor);

} // namespace fmodlayer
