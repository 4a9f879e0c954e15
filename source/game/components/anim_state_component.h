#pragma once
// The AnimState component, in the form the simulation reads it: per-layer hidden overrides and whether a
// Follower has attached its animation node to a leader. Playback and drawing belong to the component proper.

#include "simlib/networked_component.h"
#include "util/string_hash.h"

#include <algorithm>
#include <cstdint>
#include <vector>

class cAnimStateComponent : public cNetworkedComponent
{
public:
    ZARN_COMPONENT_TYPE("AnimState", 0x1F59DA00u)

    void Serialize(zarn::BitStreamWriter&) override {}
    bool Deserialize(zarn::BitStreamReader&) override { return true; }

    void HideLayer(const HashedString& layer)
    {
        if (!IsLayerHidden(layer))
            mHiddenLayers.push_back(layer.GetHash());
    }
    void ShowLayer(const HashedString& layer)
    {
        mHiddenLayers.erase(std::remove(mHiddenLayers.begin(), mHiddenLayers.end(), layer.GetHash()),
                            mHiddenLayers.end());
    }
    bool IsLayerHidden(const HashedString& layer) const
    {
        return std::find(mHiddenLayers.begin(), mHiddenLayers.end(), layer.GetHash()) != mHiddenLayers.end();
    }

    // Set while a Follower attaches the animation node to a symbol of its leader.
    bool mNodeFollowerAttached = false;

private:
    std::vector<uint32_t> mHiddenLayers;
};
