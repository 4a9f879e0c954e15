#pragma once
// The AnimState component, in the form the simulation reads it: per-layer hidden overrides, whether a
// Follower has attached its animation node to a leader, the node's orientation, and the two notifications the
// Transform sends it (counted here). Playback and drawing belong to the component proper.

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

    // The node's bounds follow a rotation of an entity that shows no facings.
    void InvalidateNodeBounds() { ++mNodeBoundsInvalidations; }
    // The entity's Transform chose another facing.
    void RefreshFacing() { ++mFacingRefreshes; }
    // 0 billboard; 1 and 2 lying in the ground plane (2 keeps a fixed heading whatever the camera does).
    uint32_t GetOrientation() const { return mOrientation; }

    // Set while a Follower attaches the animation node to a symbol of its leader.
    bool mNodeFollowerAttached = false;
    uint32_t mOrientation = 0;
    uint32_t mNodeBoundsInvalidations = 0;
    uint32_t mFacingRefreshes = 0;

private:
    std::vector<uint32_t> mHiddenLayers;
};
