/*
 * Drives an entity's animation node from its playback clock, its facing, its build and the
 * network. Update and PausedUpdate lead to Advance, which replays network history for a remote
 * entity, leaves the clock alone when a script drives it, and otherwise steps the time, shows the
 * frame, takes the next queued animation and pushes the end events. RefreshAnimation is the full
 * path, choosing the facing and handing animation, bank, build and facing to the node; UpdateFrame
 * is the short one, for when only the time moved. The node exists from OnAddedToEntity on, so
 * methods check for it first.
 */
#include "game/components/anim_state_component.h"

#include "animlib/anim_file.h"
#include "animlib/anim_manager.h"
#include "game/components/follower_component.h"
#include "game/components/network_component.h"
#include "game/components/transform_component.h"
#include "game/components/ui_transform_component.h"
#include "game/render/atlas_manager.h"
#include "simlib/entity.h"
#include "simlib/entity_host.h"
#include "simlib/entity_manager.h"
#include "simlib/scene_look.h"
#include "simlib/simulation.h"
#include "util/logger.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>

namespace
{

// Process-wide: one flag is shared by every component's build overrides.
std::map<uint32_t, bool> sClientBuildOverrideFlags;

// An animation drawn 300 units high stands 2 world units tall. UI nodes are not given this scale.
constexpr float kWorldAnimScale = 1.0f / 150.0f;

IEntityHost* HostOf(const cEntity* entity)
{
    return entity != nullptr && entity->GetManager() != nullptr ? entity->GetManager()->GetHost() : nullptr;
}

// Each byte is added on its own and stops at 255, so a bright channel cannot carry into its
// neighbour: 200 + 100 gives 255, not 44 with a carry.
uint32_t AddColors(uint32_t a, uint32_t b)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= std::min<uint32_t>(((a >> shift) & 0xFFu) + ((b >> shift) & 0xFFu), 255u) << shift;
    return out;
}

// Bytes are treated as fractions of 255 and rounded to nearest: 128 times 128 gives 64, and 255
// leaves the other byte as it is.
uint32_t MultiplyColors(uint32_t a, uint32_t b)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const float x = float((a >> shift) & 0xFFu) / 255.0f;
        const float y = float((b >> shift) & 0xFFu) / 255.0f;
        const float v = std::clamp(std::trunc(x * y * 255.0f + 0.5f), 0.0f, 255.0f);
        out |= uint32_t(v) << shift;
    }
    return out;
}

// A leader's facing as a follower of another facing mode shows it; false to keep the follower's own facing.
bool ConvertLeaderFacing(FacingMode mode, uint32_t b, uint32_t c, uint32_t& out)
{
    // Here b is the leader's facing and c the follower's own current one. Where b has no equal in
    // the follower's mode, c picks between two candidates, so the result can depend on what the
    // follower showed before.
    switch (mode)
    {
    case TwoFaced:
        // Only 0 and 2 come out of this mode. A leader at 1 or 3 matches neither, so the follower
        // is told to keep its own facing.
        if (b == 0 || b == 2)
            out = b;
        else if (b == 4 || b == 6)
            out = 0;
        else if (b == 5 || b == 7)
            out = 2;
        else
            return false;
        return true;
    case FourFaced:
        // A leader at 4 gives 1 to a follower already at 1 or 2, and 0 to any other.
        if (b <= 3)
            out = b;
        else if (b == 4)
            out = (c == 1 || c == 2) ? 1 : 0;
        else if (b == 5)
            out = (c == 0 || c == 1) ? 1 : 2;
        else if (b == 6)
            out = (c == 2 || c == 3) ? 3 : 0;
        else if (b == 7)
            out = (c == 0 || c == 3) ? 3 : 2;
        else
            return false;
        return true;
    case DiagonalFaced:
        // The reverse of the four-faced case: a leader at 0 gives 4 to a follower at 4 or 5, and 6
        // to any other.
        if (b >= 4 && b <= 7)
            out = b;
        else if (b == 0)
            out = (c == 4 || c == 5) ? 4 : 6;
        else if (b == 1)
            out = (c == 5 || c == 7) ? 5 : 4;
        else if (b == 2)
            out = (c == 4 || c == 5) ? 5 : 7;
        else if (b == 3)
            out = (c == 5 || c == 7) ? 7 : 6;
        else
            return false;
        return true;
    case SixFaced:
        // This mode takes every leader facing below 8 unchanged except 1 and 3, which become one
        // of 4 to 7.
        if (b == 1)
            out = (c == 0 || c == 4 || c == 6) ? 4 : 5;
        else if (b == 3)
            out = (c == 0 || c == 4 || c == 6) ? 6 : 7;
        else if (b < 8)
            out = b;
        else
            return false;
        return true;
    case EightFaced:
        out = b;
        return true;
    default:
        return false;
    }
}

} // namespace

cAnimStateComponent::cAnimStateComponent() = default;

cAnimStateComponent::~cAnimStateComponent()
{
    // Another provider may have been set since, so the entity's pointer is cleared only while it
    // still names this component.
    if (cEntity* entity = GetEntity(); entity != nullptr && entity->GetBoundsProvider() == this)
        entity->SetBoundsProvider(nullptr);
    // The manager is reached through the node, so the override files must be released before the
    // node is deleted.
    AnimManager* manager =
        mNode != nullptr && mNode->GetHost() != nullptr ? mNode->GetHost()->GetAnimManager() : nullptr;
    for (auto& [build, file] : mOverrideBuildFiles)
        if (manager != nullptr)
            manager->Release(file);
    mOverrideBuildFiles.clear();
    mBuildOverrides.reset();
    delete mNode;
    mNode = nullptr;
}

// Null until the node exists, so a caller that gets an entity from here may use mNode without a
// check.
cEntity* cAnimStateComponent::LiveEntity() const
{
    return mNode != nullptr ? GetEntity() : nullptr;
}

uint32_t cAnimStateComponent::CurrentTick() const
{
    const cEntity* entity = GetEntity();
    const cSimulation* simulation = entity != nullptr ? entity->GetSimulation() : nullptr;
    return simulation != nullptr ? simulation->GetTick() : 0;
}

void cAnimStateComponent::OnAddedToEntity()
{
    cEntity* entity = GetEntity();
    // A second call would otherwise replace the node and lose the first one.
    if (entity == nullptr || mNode != nullptr)
        return;
    IEntityHost* host = HostOf(entity);
    mNode = new AnimNode(host != nullptr ? host->GetGame() : nullptr,
                         host != nullptr ? host->GetAnimNodeHost() : nullptr, HashedString::FromHash(ComponentID()));
    // The base's order within the pass, not the node's own pass bias.
    static_cast<SceneGraphNode*>(mNode)->mSortOrder = uint16_t(entity->GetGUID() & 0xFFFFu);
    entity->SetBoundsProvider(this);
    // An entity without a Transform is treated as interface and goes on animating while the game
    // is paused. The Transform must therefore be present by now, as the same test picks the world
    // or UI parent below.
    mCanAnimateDuringPause = entity->GetTransformComponent() == nullptr;
    if (entity->GetTransformComponent() != nullptr)
    {
        entity->CreateWorldNode();
        entity->GetWorldNode()->AddChild(mNode, -1);
        mNode->mRenderStage = SceneGraphNode::kWorldRenderStage;
        mNode->SetScale(kWorldAnimScale, kWorldAnimScale);
    }
    else
    {
        entity->CreateUINode();
        entity->GetUINode()->AddChild(mNode, -1);
        mNode->mRenderStage = SceneGraphNode::kUIRenderStage;
        mNode->SetEffect("ui_anim");
    }
    RefreshAnimation();
    // The base colours start as the node's own, so a later ApplyColors mixes the highlight with
    // what the node already had.
    mAddColor = mNode->mColorTransform.GetAddColor();
    mMultColor = mNode->mColorTransform.GetMultColor();
}

// Called from within UpdateFrame, and so also from within RefreshAnimation: a handler of the event
// may change the playback before those return.
void cAnimStateComponent::OnFrameEvent(const char* name)
{
    if (cEntity* entity = GetEntity())
        entity->PushEvent(name);
}

void cAnimStateComponent::Update(float dt)
{
    Advance(dt, false);
}

void cAnimStateComponent::PausedUpdate(float dt)
{
    // Forcing the step skips the starting-tick test in StepTime, which would hold a newly started
    // animation still for as long as the tick does not change.
    if (mCanAnimateDuringPause)
        Advance(dt, true);
}

// Takes no time step: it only follows a turned Transform, or works out the frame again from an
// unchanged time.
void cAnimStateComponent::DebugPauseUpdate(float)
{
    const cEntity* entity = LiveEntity();
    if (entity == nullptr)
        return;
    const cTransformComponent* transform = entity->GetTransformComponent();
    if (transform != nullptr && uint32_t(transform->GetFacing()) != mFacing)
        RefreshAnimation();
    else
        UpdateFrame();
}

void cAnimStateComponent::OnWake()
{
    RefreshFacing();
    RefreshRim();
}

void cAnimStateComponent::OnPostReloadAssets()
{
    if (mNode != nullptr)
    {
        mNode->ReloadResources();
        // The remembered animation belonged to the resources before the reload. Forgetting it
        // makes the next frame shown count as new, so its events can fire.
        mPlayback.ForgetEventAnim();
    }
}

void cAnimStateComponent::RefreshRim()
{
    const cEntity* entity = LiveEntity();
    const cSimulation* simulation = entity != nullptr ? entity->GetSimulation() : nullptr;
    // With the rim off nothing is copied, which is why SetRimEnabled calls this again after
    // switching it.
    if (simulation == nullptr || !mNode->mRimEnabled)
        return;
    const SceneLook& look = simulation->GetSceneLook();
    mNode->mRimDirection[0] = look.rimLightPosition.x;
    mNode->mRimDirection[1] = look.rimLightPosition.y;
    mNode->mRimDirection[2] = look.rimLightPosition.z;
    mNode->mRimColor = PackColorBytes(look.rimLightColor);
}

void cAnimStateComponent::RefreshFacing()
{
    const uint32_t tick = CurrentTick();
    // A stamp equal to the tick means Advance has already run in this tick, and 0 that it has not
    // stamped yet; both need the refresh now. Any other component is left to its own Advance,
    // which compares facings itself.
    if (mFacingStamp == tick || mFacingStamp == 0)
        RefreshAnimation();
}

bool cAnimStateComponent::FacingSourceChanged() const
{
    const cEntity* entity = GetEntity();
    if (entity == nullptr)
        return false;
    // A follower showing its leader's facing can differ from its own Transform for a long time.
    // This then stays true, and each Advance goes through RefreshAnimation, which asks the leader
    // again.
    if (const cTransformComponent* transform = entity->GetTransformComponent())
        return uint32_t(transform->GetFacing()) != mFacing;
    if (const auto* ui = entity->GetComponent<cUITransformComponent>())
        return uint32_t(ui->GetFacing()) != mFacing;
    return false;
}

void cAnimStateComponent::Advance(float dt, bool force)
{
    cEntity* entity = LiveEntity();
    if (entity == nullptr)
        return;
    if (!entity->IsLocalOrMinimal())
    {
        AdvanceRemote(dt);
        return;
    }
    // SetRemoteUpdate supplies the animation and time from outside, so stepping the clock here
    // would move it twice.
    if (mRemoteUpdate)
    {
        RefreshRim();
        return;
    }
    const uint32_t tick = CurrentTick();
    mFacingStamp = tick;
    RefreshRim();
    // A paused animation still turns with its entity; only its time stands still.
    if (mPaused)
    {
        if (FacingSourceChanged())
            RefreshAnimation();
        return;
    }
    if (mBuildOverrides != nullptr)
        ApplyClientBuildOverride();
    // Read before the frame is updated, so that the end is noticed once, on the change from not
    // done to done. A loop is done at the end of each pass and not done after its restart, so it
    // pushes "animover" once per pass.
    const bool wasDone = mPlayback.IsDone();
    mPlayback.StepTime(dt, force, tick);
    if (FacingSourceChanged())
        RefreshAnimation();
    else
        UpdateFrame();
    // Settled before TakeQueued, because the refresh after it sets the done state anew for the
    // next animation.
    const bool justFinished = mPlayback.IsDone() && !wasDone;
    if (mPlayback.TakeQueued())
        RefreshAnimation();
    if (justFinished)
    {
        entity->PushEvent("animover");
        // A handler of "animover" may have removed the entity, so nothing more is done with it in
        // that case.
        if (entity->IsRetired())
            return;
        // Asked after the handlers have run: one that plays or queues something new makes this
        // false, and the queue is then not reported as over.
        if (mPlayback.GetQueue().empty() && mPlayback.GetLoopQueued() == 0 && mPlayback.IsDone())
            entity->PushEvent("animqueueover");
    }
    RecordNetworkState();
}

void cAnimStateComponent::AdvanceRemote(float dt)
{
    cEntity* entity = GetEntity();
    cNetworkComponent* network_component = entity->GetNetworkComponent();
    if (!ZARN_ASSERT(network_component))
        return;
    // Without serialized history no time is taken from the network, so the clock is stepped here.
    // With it, ApplyRemoteHistory sets the time, and a step would only be overwritten.
    if (!network_component->GetSerializeHistory())
        mPlayback.StepTime(dt, false, CurrentTick());
    ApplyRemoteHistory();
    if (mSendRemoteUpdatesToLua)
    {
        const char* name = GetCurrentAnimationName();
        // A std::string must not be built from null. The copy also lets the lambda below capture
        // plain values instead of a pointer to the name.
        const std::string anim = name != nullptr ? name : "";
        const bool looping = mPlayback.GetPlayMode() == AnimPlayback::PlayMode_Loop;
        const float time = mPlayback.GetTime();
        entity->PushEventWithData("remoteanimupdate",
                                  [anim, looping, time](lua_State* L)
                                  {
                                      lua_createtable(L, 0, 3);
                                      lua_pushstring(L, anim.c_str());
                                      lua_setfield(L, -2, "name");
                                      lua_pushboolean(L, looping ? 1 : 0);
                                      lua_setfield(L, -2, "looping");
                                      lua_pushnumber(L, time);
                                      lua_setfield(L, -2, "time");
                                  });
    }
    // The history set the animation and mode in the playback alone; this passes them on to the
    // node.
    RefreshAnimation();
}

void cAnimStateComponent::ApplyRemoteHistory()
{
    cEntity* entity = GetEntity();
    cNetworkComponent* network = entity != nullptr ? entity->GetNetworkComponent() : nullptr;
    if (network == nullptr)
        return;
    uint32_t anim = 0;
    uint32_t mode = 0;
    float time = 0.0f;
    uint32_t add = 0xFF000000u;
    uint32_t mult = 0xFF000000u;
    network->GetAnimHistory(anim, mode, time, add, mult);
    mPlayback.SetFromHistory(anim, mode);
    mAddColor = add;
    mMultColor = mult;
    // Written directly because SetAddColor and SetMultColor ignore calls for a remote entity.
    ApplyColors();
    if (network->GetSerializeHistory())
        mPlayback.SetTimeFromHistory(time);
}

void cAnimStateComponent::RecordNetworkState()
{
    const cEntity* entity = GetEntity();
    // The base colours are sent, not the mixed ones on the node, so a highlight stays on this
    // machine.
    if (cNetworkComponent* network = entity != nullptr ? entity->GetNetworkComponent() : nullptr)
        network->SetAnimState(mPlayback.GetAnim().GetHash(), mPlayback.GetPlayMode(), mPlayback.GetTime(), mAddColor,
                              mMultColor);
}

void cAnimStateComponent::UpdateFrame()
{
    if (mNode != nullptr)
        mPlayback.UpdateFrame(*mNode, *this);
}

// Needs an entity with a Transform, which RefreshAnimation has checked before calling. False
// leaves facing unfit for use, and the caller then keeps mFacing.
bool cAnimStateComponent::FacingFromLeader(uint32_t& facing) const
{
    const cEntity* entity = GetEntity();
    const cFollowerComponent* follower = entity->GetFollowerComponent();
    const cEntity* leader = follower != nullptr ? follower->GetLeader() : nullptr;
    const cAnimStateComponent* leaderAnim = leader != nullptr ? leader->GetAnimStateComponent() : nullptr;
    if (leaderAnim == nullptr)
        return false;
    const cTransformComponent* own = entity->GetTransformComponent();
    const cTransformComponent* leaderTransform = leader->GetTransformComponent();
    // Facing numbers mean the same within one mode, so the leader's is taken as it is.
    if (leaderTransform != nullptr && leaderTransform->GetFacingMode() == own->GetFacingMode())
    {
        facing = leaderAnim->mFacing;
        return true;
    }
    if (ConvertLeaderFacing(own->GetFacingMode(), leaderAnim->mFacing, mFacing, facing))
        return true;
    // No facing of this mode stands for the leader's: one without a facing yet takes its own Transform's.
    if (mFacing == kNoFacing)
    {
        facing = uint32_t(own->GetFacing());
        return true;
    }
    return false;
}

void cAnimStateComponent::RefreshAnimation()
{
    cEntity* entity = LiveEntity();
    if (entity == nullptr)
        return;
    if (const cTransformComponent* transform = entity->GetTransformComponent())
    {
        uint32_t facing = uint32_t(transform->GetFacing());
        bool choose = true;
        if (!mUseOwnRotation && entity->GetFollowerComponent() != nullptr)
        {
            uint32_t fromLeader = facing;
            const cFollowerComponent* follower = entity->GetFollowerComponent();
            const cEntity* leader = follower->GetLeader();
            if (leader != nullptr && leader->GetAnimStateComponent() != nullptr)
            {
                choose = FacingFromLeader(fromLeader);
                facing = fromLeader;
            }
        }
        if (choose && facing != mFacing)
        {
            // Set before the followers are refreshed, because they read it through
            // FacingFromLeader. It also ends the chain: a component whose facing does not change
            // refreshes no followers.
            mFacing = facing;
            const uint32_t tick = CurrentTick();
            for (cFollowerComponent* follower : entity->GetFollowers())
            {
                const cEntity* followerEntity = follower != nullptr ? follower->GetEntity() : nullptr;
                if (followerEntity == nullptr || followerEntity->IsRetired())
                    continue;
                cAnimStateComponent* anim = followerEntity->GetAnimStateComponent();
                // Uses the same test as RefreshFacing: followers that have already advanced in
                // this tick would otherwise show the old facing until the next one.
                if (anim != nullptr && anim != this && (anim->mFacingStamp == tick || anim->mFacingStamp == 0))
                    anim->RefreshAnimation();
            }
        }
    }
    else if (const auto* ui = entity->GetComponent<cUITransformComponent>())
    {
        mFacing = uint32_t(ui->GetFacing());
    }
    // Must come before UpdateFrame, which takes the frame count and rate from the node's current
    // animation.
    mNode->SetAnimation(mPlayback.GetAnim(), mBank, mEffectiveBuild, mFacing, false);
    UpdateFrame();
    RecordNetworkState();
}

void cAnimStateComponent::PlayAnimation(const HashedString& anim, bool loop)
{
    mPlayback.Play(anim, loop, CurrentTick());
    RefreshAnimation();
}

void cAnimStateComponent::PushAnimation(const HashedString& anim, bool loop)
{
    // An animation that was only queued changes nothing on the node yet; Advance refreshes when
    // its turn comes.
    if (mPlayback.Push(anim, loop, CurrentTick()))
        RefreshAnimation();
}

void cAnimStateComponent::SetBank(const char* name)
{
    if (name == nullptr || HashString(name) == mBank.GetHash())
        return;
    mBank.SetRegistered(name);
    mBankName = name;
    RefreshAnimation();
}

void cAnimStateComponent::SetBankAndPlayAnimation(const char* bank, const HashedString& anim, bool loop)
{
    if (bank != nullptr && HashString(bank) != mBank.GetHash())
    {
        // The bank is stored without a refresh, as PlayAnimation does one for both changes. Going
        // through SetBank would first show the old animation in the new bank and could fire its
        // frame events.
        mBank.SetRegistered(bank);
        mBankName = bank;
    }
    PlayAnimation(anim, loop);
}

void cAnimStateComponent::SetPercent(const HashedString& anim, float fraction)
{
    mPlayback.SetPercent(anim, fraction);
    RefreshAnimation();
}

void cAnimStateComponent::SetRemoteUpdate(const HashedString& anim, bool loop, float time)
{
    // From the first call on, Advance leaves the clock of a local entity alone. A new animation or
    // mode needs the full refresh, a new time only another frame.
    mRemoteUpdate = true;
    switch (mPlayback.SetRemote(anim, loop, time))
    {
    case AnimPlayback::RemoteChange_Animation:
        RefreshAnimation();
        break;
    case AnimPlayback::RemoteChange_Time:
        UpdateFrame();
        break;
    case AnimPlayback::RemoteChange_None:
        break;
    }
}

void cAnimStateComponent::SetTime(float seconds)
{
    // Passing the current tick keeps a step later in this tick from adding to the time just set.
    mPlayback.SetTime(seconds, CurrentTick());
    UpdateFrame();
}

void cAnimStateComponent::SetFrame(uint32_t frame)
{
    // The node's current animation gives the rate for turning the frame into a time; without one
    // the playback uses its default rate.
    mPlayback.SetFrame(frame, mNode != nullptr ? mNode->GetCurrentAnim() : nullptr, CurrentTick());
    UpdateFrame();
}

void cAnimStateComponent::SetUseOwnRotation(bool on)
{
    mUseOwnRotation = on;
    if (mNode != nullptr)
        mNode->mUseOwnRotation = on;
}

void cAnimStateComponent::SetBuild(const HashedString& build)
{
    if (build.GetHash() == mBuild.GetHash())
        return;
    mBuild = build;
    // mBuild is the build asked for and mEffectiveBuild the one given to the node. A client-side
    // override replaces only the second, so the first is still there to return to.
    mEffectiveBuild = build;
    RefreshAnimation();
}

// A skin is set as an ordinary build. The result is true whether or not such a build is loaded, as
// nothing here looks it up.
bool cAnimStateComponent::SetSkin(const HashedString& skinBuild)
{
    SetBuild(skinBuild);
    return true;
}

void cAnimStateComponent::SetClientsideBuildOverride(const HashedString& flag, const HashedString& build,
                                                     const HashedString& overrideBuild)
{
    // The map is made on first use, and Advance skips the override check while there is none. Each
    // build has one entry, so a later call for the same build replaces the earlier one.
    if (mBuildOverrides == nullptr)
        mBuildOverrides = std::make_unique<std::map<uint32_t, BuildOverride>>();
    (*mBuildOverrides)[build.GetHash()] = BuildOverride{flag.GetHash(), overrideBuild.GetHash()};

    // The override's folder stays loaded while the override names it, whatever its prefab does.
    AnimManager* manager =
        mNode != nullptr && mNode->GetHost() != nullptr ? mNode->GetHost()->GetAnimManager() : nullptr;
    if (manager == nullptr)
        return;
    ResourceHandle& held = mOverrideBuildFiles[build.GetHash()];
    const Build* found = overrideBuild.GetHash() != 0 ? manager->FindBuild(overrideBuild.GetHash()) : nullptr;
    ResourceHandle file = found != nullptr ? manager->FindFileHandle(found->GetFile()) : INVALID_RESOURCE_HANDLE;
    // The file is already held for this build, and taking it again would leave one reference too
    // many.
    if (file == held)
        return;
    // The new file is referenced before the old one is released. If that fails, the invalid handle
    // is stored, so no reference is later released that was never taken.
    if (file != INVALID_RESOURCE_HANDLE && !manager->AddReference(file))
        file = INVALID_RESOURCE_HANDLE;
    if (held != INVALID_RESOURCE_HANDLE)
        manager->Release(held);
    held = file;
}

void cAnimStateComponent::SetClientSideBuildOverrideFlag(const HashedString& flag, bool value)
{
    // The flag reaches every component whose override names it, each at its own next Advance.
    sClientBuildOverrideFlags[flag.GetHash()] = value;
}

void cAnimStateComponent::ClearClientSideBuildOverrideFlags()
{
    sClientBuildOverrideFlags.clear();
}

bool cAnimStateComponent::ApplyClientBuildOverride()
{
    if (mBuildOverrides == nullptr)
        return false;
    // Looked up by mBuild, not by the effective build, so the entry is still found while the
    // override is on. With an entry for A naming B, a true flag gives B, and a false or unset flag
    // gives A again.
    const auto entry = mBuildOverrides->find(mBuild.GetHash());
    if (entry == mBuildOverrides->end())
        return false;
    const auto flag = sClientBuildOverrideFlags.find(entry->second.mFlag);
    const bool on = flag != sClientBuildOverrideFlags.end() && flag->second;
    const uint32_t before = mEffectiveBuild.GetHash();
    mEffectiveBuild = on ? HashedString::FromHash(entry->second.mBuild) : HashedString::FromHash(mBuild.GetHash());
    return mEffectiveBuild.GetHash() != before;
}

void cAnimStateComponent::OverrideSymbol(const HashedString& symbol, const HashedString& build,
                                         const HashedString& overrideSymbol)
{
    if (mNode != nullptr)
        mNode->AddSymbolOverride(symbol, build, overrideSymbol);
}

void cAnimStateComponent::AddOverrideBuild(const HashedString& build)
{
    AnimManager* manager =
        mNode != nullptr && mNode->GetHost() != nullptr ? mNode->GetHost()->GetAnimManager() : nullptr;
    const Build* found = manager != nullptr ? manager->FindBuild(build.GetHash()) : nullptr;
    // A build that was found implies a manager, and a manager implies a node, so mNode is used
    // below without a check.
    if (found == nullptr)
        return;
    for (const BuildSymbol& symbol : found->mSymbols)
    {
        const HashedString name = HashedString::FromHash(symbol.mName);
        // Each symbol is replaced by the symbol of the same name in the given build.
        mNode->AddSymbolOverride(name, build, name);
    }
}

void cAnimStateComponent::ClearOverrideBuild(const HashedString& build)
{
    AnimManager* manager =
        mNode != nullptr && mNode->GetHost() != nullptr ? mNode->GetHost()->GetAnimManager() : nullptr;
    const Build* found = manager != nullptr ? manager->FindBuild(build.GetHash()) : nullptr;
    if (found == nullptr)
        return;
    // Only the symbol's name is passed, so an override of that symbol is cleared whichever build
    // it came from.
    for (const BuildSymbol& symbol : found->mSymbols)
        mNode->ClearSymbolFlags(symbol.mName, AnimOverride_Symbol);
}

void cAnimStateComponent::ClearOverrideSymbol(const HashedString& symbol)
{
    if (mNode != nullptr)
        mNode->ClearSymbolFlags(symbol.GetHash(), AnimOverride_Symbol);
}

void cAnimStateComponent::HideLayer(const HashedString& layer)
{
    if (mNode != nullptr)
        mNode->HideLayer(layer);
}

void cAnimStateComponent::ShowLayer(const HashedString& layer)
{
    if (mNode != nullptr)
        mNode->ShowLayer(layer);
}

void cAnimStateComponent::HideSymbol(const HashedString& symbol)
{
    if (mNode != nullptr)
        mNode->HideSymbol(symbol);
}

void cAnimStateComponent::ShowSymbol(const HashedString& symbol)
{
    if (mNode != nullptr)
        mNode->ShowSymbol(symbol);
}

bool cAnimStateComponent::BuildHasSymbol(const HashedString& symbol) const
{
    AnimManager* manager =
        mNode != nullptr && mNode->GetHost() != nullptr ? mNode->GetHost()->GetAnimManager() : nullptr;
    // Asks about the build that was set, not the effective one, and takes no account of symbol
    // overrides on the node.
    const Build* build = manager != nullptr && mBuild.GetHash() != 0 ? manager->FindBuild(mBuild.GetHash()) : nullptr;
    if (build == nullptr)
        return false;
    for (const BuildSymbol& s : build->mSymbols)
        if (s.mName == symbol.GetHash())
            return true;
    return false;
}

bool cAnimStateComponent::CompareSymbolBuilds(const HashedString& a, const HashedString& b) const
{
    return mNode != nullptr && mNode->GetSymbolBuild(a.GetHash()) == mNode->GetSymbolBuild(b.GetHash());
}

void cAnimStateComponent::AttachFollower(cAnimStateComponent* follower, const HashedString& symbol,
                                         const zarn::Vector3& offset)
{
    // Both nodes must exist; otherwise the call does nothing and reports nothing.
    if (mNode != nullptr && follower != nullptr && follower->mNode != nullptr)
        mNode->AttachFollower(follower->mNode, symbol, offset);
}

void cAnimStateComponent::DetachFollower(cAnimStateComponent* follower)
{
    if (mNode != nullptr && follower != nullptr && follower->mNode != nullptr)
        mNode->DetachFollower(follower->mNode);
}

void cAnimStateComponent::SetDrawnByLeader(bool drawnByLeader)
{
    if (mNode != nullptr)
        mNode->mDrawnByLeader = drawnByLeader;
}

// The node's colours are worked out from the stored base and highlight each time, never from the
// node's last result. Setting the highlight back therefore restores the base exactly, even after a
// channel was clipped at 255.
void cAnimStateComponent::ApplyColors()
{
    if (mNode == nullptr)
        return;
    mNode->mColorTransform.SetAddColor(AddColors(mAddColor, mHighlightAddColor));
    mNode->mColorTransform.SetMultColor(MultiplyColors(mMultColor, mHighlightMultColor));
}

void cAnimStateComponent::SetAddColor(uint32_t color)
{
    const cEntity* entity = GetEntity();
    // The colours of a remote entity come from its network history, which would overwrite a local
    // change at the next update.
    if (entity != nullptr && !entity->IsLocalOrMinimal())
        return;
    mAddColor = color;
    ApplyColors();
}

void cAnimStateComponent::SetMultColor(uint32_t color)
{
    const cEntity* entity = GetEntity();
    if (entity != nullptr && !entity->IsLocalOrMinimal())
        return;
    mMultColor = color;
    ApplyColors();
}

void cAnimStateComponent::SetHighlightColor(uint32_t color)
{
    // Unlike the base colours, a highlight may be set on a remote entity too, as it is not taken
    // from the history.
    mHighlightAddColor = color;
    ApplyColors();
}

void cAnimStateComponent::SetMultHighlightColor(uint32_t color)
{
    mHighlightMultColor = color;
    ApplyColors();
}

void cAnimStateComponent::SetBloom(uint32_t color)
{
    if (mNode != nullptr)
        mNode->mBloomColor = color;
}

void cAnimStateComponent::SetHue(float hue)
{
    if (mNode != nullptr)
        mNode->mColorTransform.SetHue(hue);
}

void cAnimStateComponent::SetSaturation(float saturation)
{
    if (mNode != nullptr)
        mNode->mColorTransform.SetSaturation(saturation);
}

void cAnimStateComponent::SetBrightness(float brightness)
{
    if (mNode != nullptr)
        mNode->mColorTransform.SetBrightness(brightness);
}

void cAnimStateComponent::InvalidateNodeBounds()
{
    if (mNode != nullptr)
        mNode->InvalidateAnimBounds();
}

void cAnimStateComponent::SetRimEnabled(bool on)
{
    if (mNode == nullptr)
        return;
    mNode->mRimEnabled = on;
    RefreshRim();
}

bool cAnimStateComponent::SetBrightnessMap(const char* atlas, const char* region, float value)
{
    AnimManager* manager =
        mNode != nullptr && mNode->GetHost() != nullptr ? mNode->GetHost()->GetAnimManager() : nullptr;
    if (!mBrightnessMap.SetBrightnessMap(manager != nullptr ? manager->GetAtlasManager() : nullptr, "AnimState", atlas,
                                         region, value))
        return false;
    mNode->mBrightnessMap.mSet = true;
    mNode->mBrightnessMap.mTexture = mBrightnessMap.GetTextureHandle();
    // The node gets its own copy of the four values, so later changes to mBrightnessMap do not
    // show until they are copied again.
    std::copy(mBrightnessMap.GetParams(), mBrightnessMap.GetParams() + 4, mNode->mBrightnessMap.mValues);
    return true;
}

void cAnimStateComponent::ClearBrightnessMap()
{
    if (mNode != nullptr)
        mNode->mBrightnessMap.mSet = false;
}

void cAnimStateComponent::SetOrientation(uint32_t orientation)
{
    if (mNode == nullptr || mNode->mOrientation == orientation)
        return;
    mNode->mOrientation = orientation;
    if (cTransformComponent* transform = GetEntity()->GetTransformComponent())
    {
        // The Transform learns the new orientation first, so that the rotation it then applies
        // again is the one for that orientation.
        transform->NoteAnimOrientation(orientation);
        transform->ReapplyRotation();
    }
}

void cAnimStateComponent::AssignItemSkins(const char* const skins[4])
{
    cEntity* entity = GetEntity();
    cSimulation* simulation = entity != nullptr ? entity->GetSimulation() : nullptr;
    lua_State* L = simulation != nullptr ? simulation->GetLuaState() : nullptr;
    if (L == nullptr)
        return;
    // A skin's item id is the hash of its name: the same on every machine, and known to the scripts.
    const int lc_nextra = lua_gettop(L);
    // This id stays on the stack as the one extra value that the assertions below count; the
    // lua_settop at the end removes it.
    lua_pushinteger(L, lua_Integer(entity->GetGUID()));
    lua_getglobal(L, "Ents");
    if (lua_istable(L, -1))
    {
        lua_rawgeti(L, -1, lua_Integer(entity->GetGUID()));
        if (lua_istable(L, -1))
        {
            // A new table replaces the entity's earlier ids, so none of them survives this call.
            lua_createtable(L, 4, 0);
            lua_setfield(L, -2, "alt_skin_ids");
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    ZARN_ASSERT(lua_gettop(L) - lc_nextra == 1);
    for (int i = 0; i < 4; ++i)
    {
        // The path from "Ents" to the id table is walked again for each skin and checked at every
        // level. If the entity has no table there, nothing is written and the stack still
        // balances.
        lua_getglobal(L, "Ents");
        if (lua_istable(L, -1))
        {
            lua_rawgeti(L, -1, lua_Integer(entity->GetGUID()));
            if (lua_istable(L, -1))
            {
                lua_pushstring(L, "alt_skin_ids");
                lua_rawget(L, -2);
                if (lua_istable(L, -1))
                {
                    // A null skin is stored as the hash of an empty text, so each of the slots 1
                    // to 4 gets a number. A double holds any 32-bit hash exactly.
                    lua_pushnumber(L, lua_Number(HashString(skins[i] != nullptr ? skins[i] : "")));
                    lua_rawseti(L, -2, i + 1);
                }
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        ZARN_ASSERT(lua_gettop(L) - lc_nextra == 1);
    }
    lua_settop(L, lc_nextra);
}
