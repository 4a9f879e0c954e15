#pragma once
// The network game's keyed byte store held in memory, standing in for the save file where the tests, the test
// programs and the benchmarks need one: what is set is got back, and the sets are counted.

#include "zarn_net/lobby/network_storage.h"

#include <map>
#include <string>
#include <vector>

namespace zarntest
{

class MemoryNetworkStorage final : public NetworkStorage
{
public:
    bool Get(const std::string& key, std::vector<uint8_t>& out) override
    {
        const auto found = items.find(key);
        if (found == items.end())
            return false;
        out = found->second;
        return true;
    }
    void Set(const std::string& key, const std::vector<uint8_t>& bytes) override
    {
        items[key] = bytes;
        ++sets;
    }

    std::map<std::string, std::vector<uint8_t>> items;
    int sets = 0;
};

} // namespace zarntest
