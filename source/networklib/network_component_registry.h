#pragma once
// The replicated component types, collected at start-up and numbered once, in the form the entity manager
// feeds them.

#include <algorithm>
#include <cstdint>
#include <vector>

class NetworkComponentRegistry
{
public:
    void AddComponentID(uint32_t componentID) { mComponentIDs.push_back(componentID); }

    // Numbers the types in ascending id order.
    void Finalize()
    {
        std::sort(mComponentIDs.begin(), mComponentIDs.end());
        mComponentIDs.erase(std::unique(mComponentIDs.begin(), mComponentIDs.end()), mComponentIDs.end());
        mFinalized = true;
    }

    bool IsFinalized() const { return mFinalized; }
    const std::vector<uint32_t>& GetComponentIDs() const { return mComponentIDs; }

private:
    std::vector<uint32_t> mComponentIDs;
    bool mFinalized = false;
};
