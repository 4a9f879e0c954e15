// The sound layer's bank description parser on arbitrary text: it refuses or accepts whole, never reads out
// of bounds, and an accepted bank keeps the limits it promises.

#include "platform/fmod/bank_description.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    fmodlayer::BankDescription bank;
    if (fmodlayer::ParseBankDescription(text, bank) != FMOD_OK)
    {
        if (!bank.events.empty() || !bank.buses.empty() || !bank.parameters.empty())
            std::abort();
        return 0;
    }
    for (const fmodlayer::EventDescriptionData& event : bank.events)
    {
        if (event.parameters.size() > fmodlayer::kMaxEventParameters || !std::isfinite(event.lengthSeconds) ||
            event.lengthSeconds < 0.0f || event.minDistance > event.maxDistance)
            std::abort();
        // A sound is named inside the bank's folder, at a volume in range. A name may begin with two dots
        // ("..ogg" is a file like any other); only a ".." part leaves the folder.
        const bool leaves = event.sound == ".." || event.sound.rfind("../", 0) == 0;
        if ((!event.sound.empty() && !fmodlayer::IsSafeSoundPath(event.sound)) || leaves ||
            !(event.volume >= 0.0f && event.volume <= 10.0f))
            std::abort();
    }
    if (bank.vcaBuses.size() != bank.vcas.size() || bank.snapshotSettings.size() != bank.snapshots.size())
        std::abort();
    for (const std::vector<fmodlayer::BusSetting>& settings : bank.snapshotSettings)
        for (const fmodlayer::BusSetting& setting : settings)
            if (settings.size() > fmodlayer::kMaxNamedBuses || !(setting.volume >= 0.0f && setting.volume <= 10.0f))
                std::abort();
    for (const fmodlayer::ParameterDescriptionData& parameter : bank.parameters)
    {
        if (!(parameter.minimum <= parameter.defaultValue && parameter.defaultValue <= parameter.maximum))
            std::abort();
    }
    return 0;
}
