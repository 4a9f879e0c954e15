/*
 * Files each loaded animation under its bank, name and facings, and each build under the hash of
 * its name, so that drawing code can find them by hash. DoLoad reads a file, RegisterFile enters
 * its animations and build, and events registered for its path are attached last; unloading and
 * reloading take the same entries out again through UnregisterFile. The bank, entry and build
 * lists are kept sorted by hash, because each lookup is a binary search. They hold plain pointers
 * into the loaded files, so a file has to leave them before it is deleted.
 */
#include "animlib/anim_manager.h"

#include "animlib/anim_optimization.h"
#include "animlib/fast_anims.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/effect_manager.h"
#include "renderlib/reatlasser.h"
#include "renderlib/renderer.h"
#include "renderlib/texture_manager.h"
#include "renderlib/vertex_description.h"
#include "util/logger.h"

#include <algorithm>

namespace
{

// Handed out by reference when a lookup fails, so callers of GetAnimSlot test mAnim and need no
// null check on the slot itself.
const FacingSlot sEmptySlot;

// The right-hand partner of a left-hand slot, and the other way round; -1 for up and down.
int32_t PairedFacing(int32_t facing)
{
    switch (facing)
    {
    case AnimFacing_Right:
        return AnimFacing_Left;
    case AnimFacing_Left:
        return AnimFacing_Right;
    case AnimFacing_UpRight:
        return AnimFacing_UpLeft;
    case AnimFacing_UpLeft:
        return AnimFacing_UpRight;
    case AnimFacing_DownRight:
        return AnimFacing_DownLeft;
    case AnimFacing_DownLeft:
        return AnimFacing_DownRight;
    default:
        return -1;
    }
}

bool IsLeftHand(int32_t facing)
{
    return facing == AnimFacing_Left || facing == AnimFacing_UpLeft || facing == AnimFacing_DownLeft;
}

// The left-hand slot of the pair the facing belongs to is mirrored while both slots show one animation.
void UpdatePairFlag(AnimBankEntry& entry, int32_t facing)
{
    // An animation serving right and left has mask 5 (bits 0 and 2). After bit 0 the left slot
    // does not show it yet and the flag is false; after bit 2 both slots match and the left one
    // becomes mirrored.
    const int32_t partner = PairedFacing(facing);
    if (partner < 0)
        return;
    const int32_t left = IsLeftHand(facing) ? facing : partner;
    const int32_t right = IsLeftHand(facing) ? partner : facing;
    // Two empty slots also compare equal, so the null test keeps an empty pair from counting as
    // mirrored.
    entry.mSlots[left].mMirrored =
        entry.mSlots[left].mAnim != nullptr && entry.mSlots[left].mAnim == entry.mSlots[right].mAnim;
}

void ClearSlot(AnimBankEntry& entry, int32_t facing)
{
    // Whichever side is emptied, the pair no longer shows one animation, so the flag on its
    // left-hand slot goes off as well.
    entry.mSlots[facing].mAnim = nullptr;
    const int32_t partner = PairedFacing(facing);
    if (partner >= 0)
        entry.mSlots[IsLeftHand(facing) ? facing : partner].mMirrored = false;
}

// "walk_L" has the counterpart "walk_R" and the other way round; other names have none.
bool CounterpartName(const std::string& name, std::string& counterpart)
{
    // The length test comes first because size() - 2 would wrap around on a shorter name. Case
    // matters: "walk_l" has no counterpart.
    if (name.size() < 2 || name[name.size() - 2] != '_')
        return false;
    const char last = name.back();
    if (last != 'L' && last != 'R')
        return false;
    counterpart = name;
    counterpart.back() = last == 'L' ? 'R' : 'L';
    return true;
}

// The registered text of a name hash for the log.
const char* DebugName(uint32_t hash)
{
    return gHashStringLookup != nullptr ? gHashStringLookup->Find(hash) : "FROMNUM";
}

// The items must already be sorted by the key. For a missing hash the result is the place to
// insert it, possibly end(), so callers check for both the end and an equal hash.
template <typename Vector, typename Key> auto LowerBoundByHash(Vector& items, uint32_t hash, Key key)
{
    return std::lower_bound(items.begin(), items.end(), hash,
                            [&](const auto& item, uint32_t value) { return key(item) < value; });
}

} // namespace

AnimManager::AnimManager(Renderer* renderer, SystemEventDispatcher* dispatcher) : mRenderer(renderer)
{
    mManagerName = "AnimManager";
    if (dispatcher != nullptr)
        dispatcher->RegisterListener(this, SystemEvent_BloomChanged);
}

AnimManager::~AnimManager()
{
    if (mRenderer != nullptr)
    {
        if (ComputeBufferManager* buffers = mRenderer->GetComputeBufferManager())
            buffers->Release(mCollatedBuffer);
        // The batcher was created with this manager's pointer and vertex layout, so it is
        // destroyed before the layout is released below.
        if (auto* owner = dynamic_cast<FastAnimsOwner*>(mRenderer))
            owner->DestroyFastAnims();
        if (TextureManager* textures = mRenderer->GetTextureManager())
            textures->Release(mTransTexture);
        if (EffectManager* effects = mRenderer->GetEffectManager())
            for (ResourceHandle effect : {mAnimEffect, mBloomEffect, mShadowEffect, mRimEffect, mSilhouetteEffect})
                effects->Release(effect);
        if (VertexDescriptionManager* layouts = mRenderer->GetVertexDescriptionManager())
            layouts->Release(mVertexDescription);
    }
    // These lists own no animation or build; clearing them just drops the pointers and the
    // remembered scales.
    mBanks.clear();
    mBuilds.clear();
    mAtlasScales.clear();
}

bool AnimManager::Initialize()
{
    // Running without a renderer counts as success: the effect, layout and texture handles stay
    // invalid, while filing and finding by hash work without them.
    if (mRenderer == nullptr)
        return true;
    if (VertexDescriptionManager* layouts = mRenderer->GetVertexDescriptionManager())
    {
        auto* layout = new VertexDescription();
        // Collated draws read the vertices from the shared buffer and send only an instance and an index.
        if (sCollateAnims)
            layout->AddAttribute(VertexAttribute_TexCoord0, VertexElement_Float, 2);
        else
        {
            // Without collation each vertex carries its own data: eight floats, 32 bytes, against
            // two floats, 8 bytes, in the collated layout.
            layout->AddAttribute(VertexAttribute_Position, VertexElement_Float, 4);
            layout->AddAttribute(VertexAttribute_TexCoord0, VertexElement_Float, 4);
        }
        // The layout has to exist before the batcher is created at the end, which receives this
        // handle.
        mVertexDescription = layouts->AddByName(layout, kVertexDescriptionName);
    }
    mAnimEffect = GetEffect("shaders/anim.qsh");
    mBloomEffect = GetEffect("shaders/animbloom.qsh");
    mShadowEffect = GetEffect("shaders/anim_shadow.qsh");
    mRimEffect = GetEffect("shaders/anim_rim.qsh");
    mSilhouetteEffect = GetEffect("shaders/anim_silhouette.qsh");
    if (TextureManager* textures = mRenderer->GetTextureManager())
        mTransTexture = textures->Load(kTransTextureName, true, false);
    ZARN_ASSERT(mTransTexture != INVALID_RESOURCE_HANDLE);
    // The game renderer's batcher draws with this manager's layout and collated vertices.
    if (auto* owner = dynamic_cast<FastAnimsOwner*>(mRenderer))
        owner->CreateFastAnims(mVertexDescription, this);
    return true;
}

bool AnimManager::AddReference(ResourceHandle handle)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (handle < 0 || size_t(handle) >= mResources.size())
        return false;
    Record& record = mResources[size_t(handle)];
    // A record whose count has dropped to zero is free, so it must not be brought back to life by
    // a stale handle.
    if (record.mRefCount <= 0 || record.mResource == nullptr)
        return false;
    ++record.mRefCount;
    return true;
}

ResourceHandle AnimManager::FindFileHandle(const AnimationFile* file)
{
    // Null is turned away early, since it would otherwise match a counted record that has no
    // resource, a state AddReference also tests for.
    if (file == nullptr)
        return INVALID_RESOURCE_HANDLE;
    std::lock_guard<std::recursive_mutex> lock(mLock);
    for (size_t i = 0; i < mResources.size(); ++i)
        if (mResources[i].mRefCount > 0 && mResources[i].mResource == file)
            return ResourceHandle(i);
    return INVALID_RESOURCE_HANDLE;
}

bool AnimManager::OnSystemEvent(const SystemEvent& event)
{
    // The type is checked before the cast below, which is valid just for the event that carries a
    // bool.
    if (event.mType != SystemEvent_BloomChanged)
        return false;
    mCurrentEffect = static_cast<const BoolSystemEvent&>(event).mValue ? mBloomEffect : mAnimEffect;
    return true;
}

AnimationFile* AnimManager::DoLoad(const char* name, bool useTransTexture, bool /*reportErrors*/)
{
    auto* file = new AnimationFile();
    if (!file->LoadFile(mRenderer, this, name, useTransTexture))
    {
        // Whatever the damaged file took is given back with it.
        if (file->mBuild != nullptr)
            ReleaseBuildTextures(*file->mBuild);
        delete file;
        return nullptr;
    }
    RegisterFile(*file);
    // The key is the name exactly as passed in, so a path spelled differently finds no events. A
    // reload from disk also comes through here, which gives the new animations their events again.
    auto events = mEventRegistry.find(name);
    if (events != mEventRegistry.end())
        ApplyEvents(*file, events->second);
    return file;
}

// The banks keep the addresses of the elements of mAnims, so that container must not grow, shrink
// or be reordered while the file is registered.
void AnimManager::RegisterFile(AnimationFile& file)
{
    for (Anim& anim : file.mAnims)
        RegisterAnim(anim);
    if (file.mBuild != nullptr)
        AddBuild(*file.mBuild, file.mFolder.c_str());
}

void AnimManager::RegisterAnim(Anim& anim)
{
    HashedString registered;
    registered.SetRegistered(anim.mName.c_str());
    // UnregisterAnim finds the entry again with HashString on the same name, so both ways of
    // hashing must give the same value.
    const uint32_t nameHash = registered.GetHash();
    auto bank = LowerBoundByHash(mBanks, anim.mBank, [](const AnimBank& b) { return b.mBank; });
    if (bank == mBanks.end() || bank->mBank != anim.mBank)
    {
        AnimBank created;
        created.mBank = anim.mBank;
        bank = mBanks.insert(bank, std::move(created));
    }
    auto entry = LowerBoundByHash(bank->mEntries, nameHash, [](const AnimBankEntry& e) { return e.mName; });
    if (entry == bank->mEntries.end() || entry->mName != nameHash)
    {
        AnimBankEntry created;
        created.mName = nameHash;
        created.mNameText = anim.mName;
        entry = bank->mEntries.insert(entry, std::move(created));
    }
    for (int32_t k = 0; k < AnimFacing_Count; ++k)
    {
        if ((anim.mFacingMask & (1u << k)) == 0)
            continue;
        // Bit k of the mask stands for the facing with value k. A slot already filled by an
        // earlier animation of this name is taken over by the later one.
        entry->mSlots[k].mAnim = &anim;
        UpdatePairFlag(*entry, k);
    }

    std::string counterpartName;
    if (!CounterpartName(anim.mName, counterpartName))
        return;
    // The first of the two names to arrive finds no counterpart and stops here; the swap happens
    // when the second is registered. The lookup inserts nothing, so entry stays valid.
    AnimBankEntry* counterpart = FindEntry(*bank, HashString(counterpartName.c_str()));
    if (counterpart == nullptr || counterpart == &*entry)
        return;
    // A mirrored walk_L shows the art of walk_R, and the other way round.
    for (int32_t k = 0; k < AnimFacing_Count; ++k)
    {
        if ((anim.mFacingMask & (1u << k)) == 0)
            continue;
        // Say walk_R and then walk_L are registered, both with mask 5. Slot 2 is mirrored in both
        // entries, so the two pointers change places: walk_L facing left now shows the walk_R
        // animation and walk_R facing left shows walk_L. Slot 0 has no flag and keeps its own. The
        // flags stay set after the swap.
        FacingSlot& mine = entry->mSlots[k];
        FacingSlot& theirs = counterpart->mSlots[k];
        if (mine.mMirrored && theirs.mMirrored && mine.mAnim != nullptr && theirs.mAnim != nullptr)
            std::swap(mine.mAnim, theirs.mAnim);
    }
}

void AnimManager::UnregisterAnim(Anim& anim)
{
    AnimBank* bank = FindBankMutable(anim.mBank);
    if (bank == nullptr)
        return;
    AnimBankEntry* entry = FindEntry(*bank, HashString(anim.mName.c_str()));
    if (entry == nullptr)
        return;
    std::string counterpartName;
    AnimBankEntry* counterpart = CounterpartName(anim.mName, counterpartName)
                                     ? FindEntry(*bank, HashString(counterpartName.c_str()))
                                     : nullptr;
    if (counterpart == entry)
        counterpart = nullptr;

    // Several animations can share a name and serve different facings, so all slots are looked at,
    // not just those in this animation's mask. The entry survives while another animation fills
    // one of them.
    bool stillInUse = false;
    for (int32_t k = 0; k < AnimFacing_Count; ++k)
    {
        if (counterpart != nullptr && counterpart->mSlots[k].mAnim == &anim)
        {
            // The swap is undone: the counterpart gets its own animation back.
            counterpart->mSlots[k].mAnim = entry->mSlots[k].mAnim;
            // When walk_L leaves, walk_R gets its own animation back in slot 2 from this entry,
            // and must do so before the slot is cleared. Its mirrored flag was not touched and is
            // right again.
            ClearSlot(*entry, k);
        }
        else if (entry->mSlots[k].mAnim == &anim)
            ClearSlot(*entry, k);
        else if (entry->mSlots[k].mAnim != nullptr)
            stillInUse = true;
    }
    // FindEntry gives a pointer, which is turned into an index for erase. The bank stays even when
    // its last entry goes, so FindBank then returns an empty list, not null.
    if (!stillInUse)
        bank->mEntries.erase(bank->mEntries.begin() + (entry - bank->mEntries.data()));
}

void AnimManager::UnregisterFile(AnimationFile& file, bool releaseTextures)
{
    for (Anim& anim : file.mAnims)
        UnregisterAnim(anim);
    if (file.mBuild == nullptr)
        return;
    if (releaseTextures)
        ReleaseBuildTextures(*file.mBuild);
    RemoveBuild(*file.mBuild);
}

void AnimManager::ReleaseBuildTextures(Build& build)
{
    // The flag is cleared at the end together with the handles, so a second call on the same build
    // releases nothing twice.
    if (!build.mOwnsTextures)
        return;
    TextureManager* textures = mRenderer != nullptr ? mRenderer->GetTextureManager() : nullptr;
    for (ResourceHandle handle : build.mTextures)
    {
        if (handle == INVALID_RESOURCE_HANDLE)
            continue;
        // The handle leaves the reatlasser while this build still holds its reference to the
        // texture.
        if (sReatlasAnims)
            Reatlasser::RemoveAnimTexture(handle);
        if (textures != nullptr)
            textures->Release(handle);
    }
    build.mTextures.clear();
    build.mOwnsTextures = false;
}

void AnimManager::AddBuild(Build& build, const char* folder)
{
    const uint32_t name = HashString(build.GetName().c_str());
    auto at = LowerBoundByHash(mBuilds, name, [](const NamedBuild& b) { return b.mName; });
    // The first build keeps the name. The later one stays in its loaded file but cannot be found
    // through FindBuild.
    if (at != mBuilds.end() && at->mName == name)
    {
        char location[300];
        std::snprintf(location, sizeof(location), "%s(%d)", __FILE__, __LINE__);
        LogPrintf(LogLevel_Error, LogChannel_General,
                  "%s: Tried to add build [%s] from file [%s] but we've already added a build with that name!",
                  location, build.GetName().c_str(), folder);
        return;
    }
    mBuilds.insert(at, NamedBuild{name, &build});
}

void AnimManager::RemoveBuild(const Build& build)
{
    const uint32_t hash = HashString(build.GetName().c_str());
    auto at = LowerBoundByHash(mBuilds, hash, [](const NamedBuild& b) { return b.mName; });
    // A build that lost the race for its name never entered the list: the first one's entry stays.
    if (at == mBuilds.end() || at->mName != hash || at->mBuild != &build)
        return;
    mBuilds.erase(at);
    // The scale is stored under the build's name and is dropped with it, so it does not outlive
    // the build it describes.
    auto scale = LowerBoundByHash(mAtlasScales, hash, [](const AtlasScale& s) { return s.mName; });
    if (scale != mAtlasScales.end() && scale->mName == hash)
        mAtlasScales.erase(scale);
}

void AnimManager::DoUnload(ResourceHandle handle)
{
    // The slots and the build list must let go of the file before the base class unloads the
    // record, or they would point at freed animations.
    if (AnimationFile* file = GetResource(handle))
        UnregisterFile(*file);
    ResourceManager::DoUnload(handle);
}

void AnimManager::DoReload(Record& record)
{
    AnimationFile* old = record.mResource;
    if (old == nullptr)
        return;
    const bool fromAtlas = old->mMadeFromAtlas;
    const float scale = old->mAtlasScale;
    const float anchorX = old->mAtlasAnchorX;
    const float anchorY = old->mAtlasAnchorY;
    // The old textures stay referenced until the new file is in: its materials are mostly the same ones.
    UnregisterFile(*old, false);
    // The old file has to be out of the lists by now: AddBuild refuses a name that is taken, so
    // the new build would not be entered.
    AnimationFile* fresh = fromAtlas ? CreateBuildFromAtlas(record.mName.c_str(), scale, anchorX, anchorY)
                                     : DoLoad(record.mName.c_str(), false, true);
    if (fresh == nullptr)
    {
        // A damaged file on disk leaves the version already loaded in place, so nothing that draws loses it.
        LogPrintf(LogLevel_Error, LogChannel_General, "AnimManager: reloading %s failed; the loaded version stays",
                  record.mName.c_str());
        // The old textures were not released, and its animations still carry their events.
        // RegisterFile attaches none, so they are not doubled.
        RegisterFile(*old);
        return;
    }
    // UnregisterFile was told to keep the textures, so their release is made up for here, after
    // the new file has taken its own references.
    if (old->mBuild != nullptr)
        ReleaseBuildTextures(*old->mBuild);
    delete old;
    // The handle and its reference count stay the same and now lead to the new file. Plain
    // pointers to the old file, its animations or its build are no longer valid.
    record.mResource = fresh;
}

AnimBank* AnimManager::FindBankMutable(uint32_t bankHash)
{
    auto bank = LowerBoundByHash(mBanks, bankHash, [](const AnimBank& b) { return b.mBank; });
    return bank != mBanks.end() && bank->mBank == bankHash ? &*bank : nullptr;
}

// The pointer is good until an entry is inserted into or erased from this bank, since either can
// move the others.
AnimBankEntry* AnimManager::FindEntry(AnimBank& bank, uint32_t nameHash)
{
    auto entry = LowerBoundByHash(bank.mEntries, nameHash, [](const AnimBankEntry& e) { return e.mName; });
    return entry != bank.mEntries.end() && entry->mName == nameHash ? &*entry : nullptr;
}

const std::vector<AnimBankEntry>* AnimManager::FindBank(uint32_t bankHash) const
{
    const AnimBank* bank = const_cast<AnimManager*>(this)->FindBankMutable(bankHash);
    return bank != nullptr ? &bank->mEntries : nullptr;
}

// The returned reference lies inside the bank's entry list, so it should be used at once and not
// kept across loads or unloads.
const FacingSlot& AnimManager::GetAnimSlot(uint32_t bankHash, uint32_t animHash, int32_t facing) const
{
    auto* self = const_cast<AnimManager*>(this);
    AnimBank* bank = self->FindBankMutable(bankHash);
    if (bank == nullptr)
    {
        LogPrintf(LogLevel_Warning, LogChannel_Animation,
                  "Could not find anim bank [%s]. Likely not yet loaded (incorrectly configured prop or Prefab "
                  "missing asset deps).",
                  DebugName(bankHash));
        return sEmptySlot;
    }
    AnimBankEntry* entry = self->FindEntry(*bank, animHash);
    if (entry == nullptr)
    {
        LogPrintf(LogLevel_Warning, LogChannel_Animation, "Could not find anim [%s] in bank [%s]",
                  DebugName(animHash), DebugName(bank->mBank));
        return sEmptySlot;
    }
    // AnimFacing_None has the value 8, the same as AnimFacing_Count, so it must be handled before
    // the range test, which would give it the empty slot.
    if (facing == AnimFacing_None)
        return entry->mSlots[AnimFacing_Right];
    if (facing < 0 || facing >= AnimFacing_Count)
        return sEmptySlot;
    return entry->mSlots[facing];
}

Build* AnimManager::FindBuild(uint32_t nameHash) const
{
    // AddBuild inserts at the sorted position, which this search depends on.
    auto at = std::lower_bound(mBuilds.begin(), mBuilds.end(), nameHash,
                               [](const NamedBuild& b, uint32_t hash) { return b.mName < hash; });
    if (at == mBuilds.end() || at->mName != nameHash)
    {
        LogPrintf(LogLevel_Warning, LogChannel_Animation, "Could not find anim build %s",
                  DebugName(nameHash));
        return nullptr;
    }
    return at->mBuild;
}

void AnimManager::RegisterSymbolName(uint32_t hash, const char* text)
{
    // A null text is stored as an empty string, so FindSymbolName then returns "" and not null,
    // which is kept for unknown hashes.
    mSymbolNames[hash] = text != nullptr ? text : "";
}

const char* AnimManager::FindSymbolName(uint32_t hash) const
{
    auto at = mSymbolNames.find(hash);
    // The text belongs to the map; registering the same hash again can make an earlier returned
    // pointer invalid.
    return at != mSymbolNames.end() ? at->second.c_str() : nullptr;
}
