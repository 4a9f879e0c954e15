#pragma once
// The AnimState component, in the form the simulation reads it: per-layer hidden overrides, whether a
// Follower has attached its animation node to a leader, the node's orientation, and the two notifications the
// Transform sends it (counted here). Playback and drawing belong to the component proper; until then a symbol
// stands at the entity's own place and is shown when listed in mShownSymbols.

#include "mathlib/matrix4.h"
#include "mathlib/vector.h"
#include "simlib/entity.h"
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

    // The node is drawn as part of its leader's while its entity follows one.
    void SetDrawnByLeader(bool drawnByLeader) { mNodeFollowerAttached = drawnByLeader; }
    // A follower's node hangs on a symbol of this animation.
    void AttachFollower(cAnimStateComponent* follower, const HashedString& symbol, const zarn::Vector3&)
    {
        follower->mFollowedSymbol = symbol.GetHash();
    }
    void DetachFollower(cAnimStateComponent* follower) { follower->mFollowedSymbol = 0; }
    // The symbol's world matrix with the offset applied, and whether the symbol is shown.
    bool GetSymbolPosition(const HashedString& symbol, const zarn::Vector3& offset, zarn::Matrix4& out) const
    {
        zarn::Matrix4 translation;
        zarn::Matrix4::MakeTranslation(translation, offset);
        zarn::Matrix4::Multiply(out, GetEntity()->GetWorldTransform(), translation);
        return std::find(mShownSymbols.begin(), mShownSymbols.end(), symbol.GetHash()) != mShownSymbols.end();
    }

    // Set while a Follower attaches the animation node to a symbol of its leader.
    bool mNodeFollowerAttached = false;
    // The leader's symbol this node hangs on (0: none).
    uint32_t mFollowedSymbol = 0;
    std::vector<uint32_t> mShownSymbols;
    uint32_t mOrientation = 0;
    uint32_t mNodeBoundsInvalidations = 0;
    uint32_t mFacingRefreshes = 0;

private:
    std::vector<uint32_t> mHiddenLayers;
};
