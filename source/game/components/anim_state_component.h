#pragma once
// The AnimState component: plays an entity's animations from a bank with a build and a facing. It owns the
// entity's animation node, hung under the entity's world or UI scene node, advances the playback every tick
// (anim_playback.h), fires the frame events and the entity events "animover" and "animqueueover", takes the
// facing from the entity's Transform, UITransform or the leader it follows, keeps the colours, highlights and
// client-side build overrides, and is the entity's bounds provider: picks and bounds come from the frame the
// node shows (anim_state_picking.cpp). Its render settings and overrides replicate in the section
// "AnimState Component" (anim_state_replication.cpp); the animation, its time and colours reach remote
// machines through the Network component's history, which drives a remote entity every tick.
//
// The node reaches the game through the simulation's animation node host; without one (tools, most tests)
// the node resolves nothing and the component plays no frames. Main thread only.

#include "animlib/anim_node.h"
#include "game/components/anim_playback.h"
#include "game/components/entity_bounds_provider.h"
#include "game/render/brightness_map.h"
#include "mathlib/matrix4.h"
#include "simlib/networked_component.h"
#include "systemlib/resource_manager.h"
#include "util/string_hash.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct lua_State;

class cAnimStateComponent final : public cNetworkedComponent, public IEntityBoundsProvider, private AnimEventSink
{
public:
    ZARN_COMPONENT_TYPE("AnimState", 0x1F59DA00u)

    static constexpr uint32_t kNoFacing = 8;
    // Elements on this layer or of this symbol are picked even while hidden.
    static constexpr uint32_t kAlwaysPickedHash = 0xA166E579u;
    // The section's counts are 4 and 5 bits wide: at most this many overrides with replicated flags travel.
    static constexpr size_t kMaxReplicatedLayerOverrides = 15;
    static constexpr size_t kMaxReplicatedSymbolOverrides = 31;
    // What a peer's section may grow the node's override maps to; entries a peer clears are erased.
    static constexpr size_t kMaxReceivedOverrides = 256;

    struct BuildOverride
    {
        uint32_t mFlag = 0;
        uint32_t mBuild = 0;
    };

    cAnimStateComponent();
    // Deletes the node (which leaves the scene graph) and leaves the entity without bounds.
    ~cAnimStateComponent() override;
    cAnimStateComponent(const cAnimStateComponent&) = delete;
    cAnimStateComponent& operator=(const cAnimStateComponent&) = delete;

    // cComponent.
    void Update(float dt) override;
    // Only for a component that may animate while the game is paused.
    void PausedUpdate(float dt) override;
    // While the game is debug-paused: the facing is followed and the frame shown again.
    void DebugPauseUpdate(float dt) override;
    void GetDebugString(StringBuilder& builder) override;
    void OnWake() override;
    void OnPostReloadAssets() override;
    // Creates the node under the entity's world node (a Transform) or UI node, and becomes its bounds provider.
    void OnAddedToEntity() override;
    void Serialize(zarn::BitStreamWriter& writer) override;
    bool Deserialize(zarn::BitStreamReader& reader) override;

    // IEntityBoundsProvider.
    bool HitTest(bool worldQuery, const zarn::Vector2& point, zarn::Vector3& hit) override;
    // The frame's box in the animation's own space; the inverted empty box without a frame.
    void GetBounds(zarn::AABB& out, int32_t a, int32_t b) override;
    // A world pick through the frame's elements, or only through its box when bbOnly or SetRayTestOnBB.
    bool RayTest(bool worldPick, const zarn::Vector2& point, zarn::Vector3& hit, bool bbOnly);
    // The symbol's place in the frame shown, moved by the offset; false (the node origin moved by the offset)
    // when the frame draws no such symbol.
    bool GetSymbolPosition(const HashedString& symbol, const zarn::Vector3& offset, zarn::Matrix4& out) const;

    // Playback.
    void PlayAnimation(const HashedString& anim, bool loop);
    void PushAnimation(const HashedString& anim, bool loop);
    void SetBank(const char* name);
    void SetBankAndPlayAnimation(const char* bank, const HashedString& anim, bool loop);
    void SetPercent(const HashedString& anim, float fraction);
    void SetRemoteUpdate(const HashedString& anim, bool loop, float time);
    void SetTime(float seconds);
    void SetFrame(uint32_t frame);
    void SetDeltaTimeMultiplier(float multiplier) { mPlayback.SetDeltaTimeMultiplier(multiplier); }
    void Pause() { mPaused = true; }
    void Resume() { mPaused = false; }
    void SetCanAnimateDuringGamePause(bool can) { mCanAnimateDuringPause = can; }
    void SetRayTestOnBB(bool on) { mRayTestOnBB = on; }
    void SetSendRemoteUpdatesToLua(bool on) { mSendRemoteUpdatesToLua = on; }
    void SetUseOwnRotation(bool on);

    // Builds.
    void SetBuild(const HashedString& build);
    bool SetSkin(const HashedString& skinBuild);
    void SetClientsideBuildOverride(const HashedString& flag, const HashedString& build, const HashedString& overrideBuild);
    static void SetClientSideBuildOverrideFlag(const HashedString& flag, bool value);
    static void ClearClientSideBuildOverrideFlags();
    // True when the build handed to the node changed.
    bool ApplyClientBuildOverride();
    // Writes Ents[GUID].alt_skin_ids = {ids of the four skins}.
    void AssignItemSkins(const char* const skins[4]);

    // Symbols and layers, kept by the node.
    void OverrideSymbol(const HashedString& symbol, const HashedString& build, const HashedString& overrideSymbol);
    void AddOverrideBuild(const HashedString& build);
    void ClearOverrideBuild(const HashedString& build);
    void ClearOverrideSymbol(const HashedString& symbol);
    void HideLayer(const HashedString& layer);
    void ShowLayer(const HashedString& layer);
    void HideSymbol(const HashedString& symbol);
    void ShowSymbol(const HashedString& symbol);
    bool BuildHasSymbol(const HashedString& symbol) const;
    bool CompareSymbolBuilds(const HashedString& a, const HashedString& b) const;
    // The follower's node is drawn at the symbol of this one.
    void AttachFollower(cAnimStateComponent* follower, const HashedString& symbol, const zarn::Vector3& offset);
    void DetachFollower(cAnimStateComponent* follower);
    // The node is drawn only by its leader's while the entity follows one.
    void SetDrawnByLeader(bool drawnByLeader);
    bool IsDrawnByLeader() const { return mNode != nullptr && mNode->mDrawnByLeader; }

    // Colours: packed bytes R, G, B, A. The add and multiply colour of a remote entity come from its history.
    void SetAddColor(uint32_t color);
    void SetMultColor(uint32_t color);
    void SetHighlightColor(uint32_t color);
    void SetMultHighlightColor(uint32_t color);
    void SetBloom(uint32_t color);
    void SetHue(float hue);
    void SetSaturation(float saturation);
    void SetBrightness(float brightness);
    // On: the simulation's rim light direction and colour are copied into the node, now and every tick.
    void SetRimEnabled(bool on);
    // A region of a loaded atlas; false (logged, nothing changed) when the atlas or region is not there.
    bool SetBrightnessMap(const char* atlas, const char* region, float value);
    void ClearBrightnessMap();
    // The Transform chooses its facing again for a new orientation.
    void SetOrientation(uint32_t orientation);
    uint32_t GetAddColor() const { return mAddColor; }
    uint32_t GetMultColor() const { return mMultColor; }

    // Queries.
    bool IsCurrentAnimation(const HashedString& anim) const { return anim.GetHash() == mPlayback.GetAnim().GetHash(); }
    bool IsCurrentAnimDone() const { return mPlayback.IsDone(); }
    bool HasAnimation() const { return mNode != nullptr && mNode->GetCurrentAnim() != nullptr; }
    // Null without one.
    const char* GetCurrentAnimationName() const;
    const char* GetCurrentAnimationFile() const;
    const char* GetCurrentBankName() const { return mBankName.empty() ? nullptr : mBankName.c_str(); }
    float GetCurrentAnimationLength() const;
    uint32_t GetCurrentAnimationNumFrames() const;
    uint32_t GetCurrentAnimationFrame() const { return mNode != nullptr ? mNode->GetFrameIndex() : 0; }
    float GetCurrentAnimationTime() const { return mPlayback.GetTime(); }
    uint32_t GetCurrentFacing() const { return mFacing; }
    const HashedString& GetBank() const { return mBank; }
    const HashedString& GetBuild() const { return mBuild; }
    const HashedString& GetEffectiveBuild() const { return mEffectiveBuild; }
    // Frames of the animation in the bank at the Transform's facing (facing none without one); 0 when none.
    uint32_t GetAnimationNumFrames(const HashedString& anim) const;
    // False (after the error line and assertion) when the bank is not loaded.
    bool GetCurrentBankAnimNames(std::vector<std::string>& out) const;
    bool GetCurrentBankAnimFiles(std::vector<std::string>& out) const;
    // Of the named animation file ("anim/<name>.zip"), or of the current animation's file without a name.
    void GetAnimNamesFromAnimFile(const char* file, std::vector<std::string>& out) const;
    void GetSymbolNames(const char* file, std::vector<std::string>& out) const;
    bool OwnsNode(const SceneGraphNode* node) const { return node != nullptr && node == mNode; }
    // The node's bounds follow a rotation of an entity that shows no facings.
    void InvalidateNodeBounds();
    // The facing is chosen again unless this entity already advanced this tick.
    void RefreshFacing();
    uint32_t GetOrientation() const { return mNode != nullptr ? mNode->mOrientation : 0; }
    // Bank name, animation name, frame, orientation and scale x, y in script units; returns 6.
    int PushHistoryData(lua_State* L) const;
    // Takes the Network component's current history entry, without refreshing the node.
    void ApplyRemoteHistory();

    AnimNode* GetNode() const { return mNode; }
    const AnimPlayback& GetPlayback() const { return mPlayback; }
    bool IsPaused() const { return mPaused; }
    bool CanAnimateDuringPause() const { return mCanAnimateDuringPause; }
    bool IsRayTestOnBB() const { return mRayTestOnBB; }
    bool IsRemoteUpdate() const { return mRemoteUpdate; }
    uint32_t GetFacingStamp() const { return mFacingStamp; }
    const std::map<uint32_t, BuildOverride>* GetBuildOverrides() const { return mBuildOverrides.get(); }

private:
    void OnFrameEvent(const char* name) override;
    // One time step; forced steps also advance on the tick the animation started.
    void Advance(float dt, bool force);
    void AdvanceRemote(float dt);
    void RefreshAnimation();
    void UpdateFrame();
    // The Transform's or UITransform's facing is no longer the one shown.
    bool FacingSourceChanged() const;
    // The facing a follower takes from its leader, or false to keep its own.
    bool FacingFromLeader(uint32_t& facing) const;
    void RefreshRim();
    void ApplyColors();
    void RecordNetworkState();
    uint32_t CurrentTick() const;
    cEntity* LiveEntity() const;
    // The node matrix of a world entity: its orientation under the active camera times its scale.
    bool WorldNodeMatrix(zarn::Matrix4& out) const;

    // What every tick's advance reads comes first, next to the playback, so that the update walk's asking for
    // the component's first lines brings it.
    AnimPlayback mPlayback;
    bool mRayTestOnBB = false;
    bool mPaused = false;
    bool mCanAnimateDuringPause = false;
    uint32_t mFacingStamp = 0;
    uint32_t mAddColor = 0x00000000u;
    uint32_t mMultColor = 0xFFFFFFFFu;
    uint32_t mHighlightAddColor = 0x00000000u;
    uint32_t mHighlightMultColor = 0xFFFFFFFFu;
    bool mUseOwnRotation = false;
    AnimNode* mNode = nullptr;
    uint32_t mFacing = kNoFacing;
    std::unique_ptr<std::map<uint32_t, BuildOverride>> mBuildOverrides;
    bool mSendRemoteUpdatesToLua = false;
    bool mRemoteUpdate = false;
    HashedString mBank;
    std::string mBankName;
    HashedString mBuild;
    HashedString mEffectiveBuild;
    // The animation folders of the override builds, one reference each, so that an unload of a prefab leaves
    // no build freed under an override.
    std::map<uint32_t, ResourceHandle> mOverrideBuildFiles;
    // Holds the reference on the map's texture that the node draws with.
    BrightnessMap mBrightnessMap;
};

// The node's part of the section: fields "Layer" to the symbol overrides. The reader logs the field that ran
// short and returns false; what it read before stays applied.
void SerializeAnimNodeSection(const AnimNode& node, zarn::BitStreamWriter& writer, bool skipOverrides);
bool DeserializeAnimNodeSection(AnimNode& node, zarn::BitStreamReader& reader, const char* entityName,
                                uint32_t entityGUID, bool skipOverrides);
