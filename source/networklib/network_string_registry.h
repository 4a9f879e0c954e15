#pragma once
// Strings every machine knows (prefab names, sound names, game data), one registry per kind, numbered in
// sorted order so that the string codec can send a known string as a short index.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class NetLogger;

enum class StringRegistryType : int32_t
{
    General = 0,
    PlayerData = 1,
    WorldData = 2,
    COUNT = 3,
};

// "General", "PlayerData", "WorldData", else "Unknown".
const char* StringRegistryTypeToName(StringRegistryType type);
// PlayerData and WorldData by their names in any letter case; anything else, null included, is General.
StringRegistryType StringRegistryTypeFromName(const char* name);

class NetworkStringRegistry
{
public:
    NetworkStringRegistry(StringRegistryType type, std::shared_ptr<NetLogger> logger = nullptr);

    void AddString(const char* text);
    // Numbers every string added so far from 0 in byte order, again from scratch when called again; logs the
    // count, width and checksum, and with the launch option "dumpstrings" every string.
    void Finalize();

    // The index of a numbered string; -1 for any other, and for every string before Finalize.
    int FindString(std::string_view text) const;
    // Null for an index at or beyond the count.
    const char* GetString(uint32_t index) const;

    StringRegistryType GetType() const { return mType; }
    int32_t GetBits() const { return mBits; }
    uint32_t GetCRC() const { return mCRC; }
    size_t GetCount() const { return mTable.size(); }

private:
    StringRegistryType mType;
    std::shared_ptr<NetLogger> mLogger;
    std::set<std::string> mStrings;
    std::map<std::string, uint32_t, std::less<>> mIndex;
    std::vector<std::string> mTable;
    int32_t mBits = 0;
    uint32_t mCRC = 0;
};
