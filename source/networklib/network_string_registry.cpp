/*
 * Collects strings in a set and turns them into a numbered table with a checksum over it.
 * AddString only fills the set; Finalize walks the set and builds the table, the reverse index,
 * the bit width and the checksum that the lookups and getters read. A string added after that
 * stays unknown to FindString and GetString until Finalize runs again.
 */
#include "networklib/network_string_registry.h"

#include "networklib/network_registry_index.h"
#include "util/logger.h"
#include "zarn/launch_options.h"

#include <strings.h>

const char* StringRegistryTypeToName(StringRegistryType type)
{
    switch (type)
    {
    case StringRegistryType::General:
        return "General";
    case StringRegistryType::PlayerData:
        return "PlayerData";
    case StringRegistryType::WorldData:
        return "WorldData";
    case StringRegistryType::COUNT:
        break;
    }
    return "Unknown";
}

StringRegistryType StringRegistryTypeFromName(const char* name)
{
    if (name == nullptr)
        return StringRegistryType::General;
    if (strcasecmp(name, "PlayerData") == 0)
        return StringRegistryType::PlayerData;
    if (strcasecmp(name, "WorldData") == 0)
        return StringRegistryType::WorldData;
    return StringRegistryType::General;
}

NetworkStringRegistry::NetworkStringRegistry(StringRegistryType type, std::shared_ptr<NetLogger> logger)
    : mType(type), mLogger(std::move(logger))
{
}

void NetworkStringRegistry::AddString(const char* text)
{
    if (text != nullptr)
        mStrings.insert(text);
}

void NetworkStringRegistry::Finalize()
{
    mIndex.clear();
    mTable.clear();
    mTable.reserve(mStrings.size());
    const bool dump = zarn::HasLaunchOption("dumpstrings");
    if (dump)
        LogPrintf(LogLevel_Normal, LogChannel_General, "******* Begin NetworkStringRegistry Strings *******");
    uint32_t crc = 0;
    uint32_t index = 0;
    // The set is sorted and drops duplicates, so the order of the AddString calls does not matter:
    // adding "b", "a", "b" gives "a" index 0 and "b" index 1.
    for (const std::string& text : mStrings)
    {
        // Each entry's checksum builds on the one before, and the bit width is added last.
        crc = NetworkRegistryIndex::AddEntry(crc, index, text.data(), uint32_t(text.size()));
        mTable.push_back(text);
        mIndex.emplace(text, index);
        if (dump)
            LogPrintf(LogLevel_Normal, LogChannel_General, "%s (CRC=%X)", text.c_str(), crc);
        ++index;
    }
    if (dump)
        LogPrintf(LogLevel_Normal, LogChannel_General, "******* End NetworkStringRegistry Strings *******");
    mBits = NetworkRegistryIndex::BitsFor(mTable.size());
    mCRC = NetworkRegistryIndex::AddBits(crc, mBits);
    LogPrintf(LogLevel_Normal, LogChannel_General,
              "NetworkStringRegistry %s (%d): Registered %d strings. NrBits required per string: %d. CRC=%X",
              StringRegistryTypeToName(mType), int(mType), int(mTable.size()), mBits, mCRC);
}

int NetworkStringRegistry::FindString(std::string_view text) const
{
    // The map's std::less<> comparator lets it search by string_view without building a
    // std::string.
    const auto found = mIndex.find(text);
    return found != mIndex.end() ? int(found->second) : -1;
}

const char* NetworkStringRegistry::GetString(uint32_t index) const
{
    return index < mTable.size() ? mTable[index].c_str() : nullptr;
}
