#pragma once
// The keyed byte store that outlives network games, where the host keeps its banned list ("BannedList"). The
// network game manager's store, saved with the player's data, is one; tests keep theirs in memory. Main thread
// only.

#include <cstdint>
#include <string>
#include <vector>

class NetworkStorage
{
public:
    virtual ~NetworkStorage() = default;
    // The bytes stored under the key; false when there are none.
    virtual bool Get(const std::string& key, std::vector<uint8_t>& out) = 0;
    // Stores the bytes under the key, replacing what was there.
    virtual void Set(const std::string& key, const std::vector<uint8_t>& bytes) = 0;
};
