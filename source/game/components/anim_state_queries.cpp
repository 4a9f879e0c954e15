// What scripts and tools ask of an AnimState: its animation, bank and file, their names and symbols, the
// frame counts, the history values and the debug line.

#include "game/components/anim_state_component.h"

#include "animlib/anim_file.h"
#include "animlib/anim_manager.h"
#include "game/components/transform_component.h"
#include "simlib/entity.h"
#include "util/logger.h"
#include "util/string_builder.h"

#include <lua.hpp>

#include <algorithm>
#include <set>

namespace
{

const char* FacingName(uint32_t facing)
{
    static const char* const names[] = {"right",   "up",         "left",      "down", "up-right",
                                        "up-left", "down-right", "down-left", "none"};
    return facing < 9 ? names[facing] : "??";
}

// Walks from the node to its host to the manager and gives null at the first missing link, so
// callers test one pointer instead of three.
AnimManager* ManagerOf(const AnimNode* node)
{
    return node != nullptr && node->GetHost() != nullptr ? node->GetHost()->GetAnimManager() : nullptr;
}

// The bank's entries; null, after the error line and the assertion, when the bank is not loaded.
const std::vector<AnimBankEntry>* LoadedBank(const AnimNode* node, const std::string& bankName)
{
    AnimManager* manager = ManagerOf(node);
    // The lookup hashes the bank's text name, so the same text that fails to match can be shown in
    // the error line.
    const std::vector<AnimBankEntry>* bank_rvn =
        manager != nullptr ? manager->FindBank(HashString(bankName.c_str())) : nullptr;
    if (bank_rvn == nullptr)
    {
        LogPrintf(LogLevel_Error, LogChannel_General,
                  "ERROR: GetBank returned null. Was bank loaded with Asset(\"ANIM\", \"anim/%s.zip\") as a prefab "
                  "dependency?",
                  bankName.c_str());
        // The message is logged first, so it is on record even if the assertion stops the program.
        // Where execution goes on, null is returned and both callers turn it into false.
        ZARN_ASSERT(bank_rvn);
    }
    return bank_rvn;
}

// The animation file's folder name, as the debug line and the file queries show it.
const char* FolderOf(const Anim* anim)
{
    // The text belongs to the animation file, so the pointer must not be kept longer than that
    // file.
    return anim != nullptr && anim->mFile != nullptr ? anim->mFile->mFolder.c_str() : nullptr;
}

// std::unique drops only neighbouring repeats, which is why the sort comes first: b, a, b becomes
// a, b, b and then a, b.
void SortUnique(std::vector<std::string>& names)
{
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
}

// The file named "anim/<name>.zip" (loaded for the call when it is not, the handle then returned to be
// released), or the file of the node's animation without a name.
const AnimationFile* ChooseFile(AnimManager* manager, const AnimNode* node, const char* file, ResourceHandle& loaded)
{
    // Reset at once so that the early returns leave the caller a defined handle to hand to
    // Release.
    loaded = INVALID_RESOURCE_HANDLE;
    if (file == nullptr)
        return node != nullptr && node->GetCurrentAnim() != nullptr ? node->GetCurrentAnim()->mFile : nullptr;
    if (manager == nullptr)
        return nullptr;
    const std::string path = std::string("anim/") + file + ".zip";
    ResourceHandle handle = manager->FindHandle(path.c_str());
    // Only a handle obtained from Load here is copied into loaded. One that FindHandle already
    // knew stays out of it, so the caller does not release a file that this call did not load.
    if (handle == INVALID_RESOURCE_HANDLE)
        handle = loaded = manager->Load(path.c_str(), false, false);
    return manager->GetResource(handle);
}

} // namespace

// The result points into the animation's own name and is not a copy. It is null both without a
// node and when the node has no animation.
const char* cAnimStateComponent::GetCurrentAnimationName() const
{
    const Anim* anim = mNode != nullptr ? mNode->GetCurrentAnim() : nullptr;
    return anim != nullptr ? anim->mName.c_str() : nullptr;
}

const char* cAnimStateComponent::GetCurrentAnimationFile() const
{
    return FolderOf(mNode != nullptr ? mNode->GetCurrentAnim() : nullptr);
}

float cAnimStateComponent::GetCurrentAnimationLength() const
{
    const Anim* anim = mNode != nullptr ? mNode->GetCurrentAnim() : nullptr;
    return anim != nullptr ? anim->mDuration : 0.0f;
}

uint32_t cAnimStateComponent::GetCurrentAnimationNumFrames() const
{
    const Anim* anim = mNode != nullptr ? mNode->GetCurrentAnim() : nullptr;
    return anim != nullptr ? anim->mFrameCount : 0;
}

// Counts the frames of an animation that need not be playing: the slot is found from the bank's
// name, the animation's hash and one facing. A missing manager or a slot without an animation
// counts as 0.
uint32_t cAnimStateComponent::GetAnimationNumFrames(const HashedString& anim) const
{
    AnimManager* manager = ManagerOf(mNode);
    if (manager == nullptr)
        return 0;
    const cEntity* entity = GetEntity();
    const cTransformComponent* transform = entity != nullptr ? entity->GetTransformComponent() : nullptr;
    // An interface entity has no Transform: its animations are counted at the facing it shows.
    const int32_t facing = transform != nullptr ? transform->GetFacing() : int32_t(mFacing);
    const FacingSlot& slot = manager->GetAnimSlot(HashString(mBankName.c_str()), anim.GetHash(), facing);
    return slot.mAnim != nullptr ? slot.mAnim->mFrameCount : 0;
}

// Names keep the order of the bank's entries. On false the list is empty, since it is cleared
// before the bank is looked up.
bool cAnimStateComponent::GetCurrentBankAnimNames(std::vector<std::string>& out) const
{
    out.clear();
    const std::vector<AnimBankEntry>* bank = LoadedBank(mNode, mBankName);
    if (bank == nullptr)
        return false;
    for (const AnimBankEntry& entry : *bank)
        out.push_back(entry.mNameText);
    return true;
}

bool cAnimStateComponent::GetCurrentBankAnimFiles(std::vector<std::string>& out) const
{
    out.clear();
    const std::vector<AnimBankEntry>* bank = LoadedBank(mNode, mBankName);
    if (bank == nullptr)
        return false;
    // An entry has a slot for each of several facings, and slots may share a file, so a folder can
    // be collected many times: three slots in one file add it three times and SortUnique leaves
    // one. Slots without an animation or file are skipped.
    for (const AnimBankEntry& entry : *bank)
        for (const FacingSlot& slot : entry.mSlots)
            if (const char* folder = FolderOf(slot.mAnim))
                out.push_back(folder);
    SortUnique(out);
    return true;
}

void cAnimStateComponent::GetAnimNamesFromAnimFile(const char* file, std::vector<std::string>& out) const
{
    out.clear();
    AnimManager* manager = ManagerOf(mNode);
    ResourceHandle loaded = INVALID_RESOURCE_HANDLE;
    // The names are copied into the list before Release below, because the chosen file may have
    // been loaded just for this call and must not be read afterwards.
    if (const AnimationFile* chosen = ChooseFile(manager, mNode, file, loaded))
        for (const Anim& anim : chosen->mAnims)
            out.push_back(anim.mName);
    // Reached whether or not a file was chosen; the handle is INVALID_RESOURCE_HANDLE when nothing
    // was loaded here.
    if (manager != nullptr)
        manager->Release(loaded);
}

void cAnimStateComponent::GetSymbolNames(const char* file, std::vector<std::string>& out) const
{
    out.clear();
    AnimManager* manager = ManagerOf(mNode);
    ResourceHandle loaded = INVALID_RESOURCE_HANDLE;
    if (const AnimationFile* chosen = ChooseFile(manager, mNode, file, loaded))
    {
        // The same symbol turns up in many elements and frames. Collecting hashes first means one
        // name lookup per distinct symbol.
        std::set<uint32_t> seen;
        // The frame pointer is tested in the loop condition, so an animation that has a frame
        // count but no frame array adds nothing.
        for (const Anim& anim : chosen->mAnims)
            for (uint32_t f = 0; f < anim.mFrameCount && anim.mFrames != nullptr; ++f)
                for (uint32_t e = 0; e < anim.mFrames[f].mElementCount; ++e)
                    seen.insert(anim.mFrames[f].mElements[e].mSymbol);
        // Hashes without a known name are left out. The set runs in hash order, which says nothing
        // about the spelling, so the names are sorted afterwards.
        for (uint32_t hash : seen)
            if (const char* name = manager != nullptr ? manager->FindSymbolName(hash) : nullptr)
                out.push_back(name);
        SortUnique(out);
    }
    if (manager != nullptr)
        manager->Release(loaded);
}

// Pushes six values in a fixed order: bank, animation, frame, orientation, then the two scales. A
// missing bank or animation is pushed as nil, not skipped, so the later values keep their
// positions for the script.
int cAnimStateComponent::PushHistoryData(lua_State* L) const
{
    if (mBankName.empty())
        lua_pushnil(L);
    else
        lua_pushstring(L, mBankName.c_str());
    if (const char* name = GetCurrentAnimationName())
        lua_pushstring(L, name);
    else
        lua_pushnil(L);
    lua_pushinteger(L, lua_Integer(GetCurrentAnimationFrame()));
    lua_pushinteger(L, lua_Integer(GetOrientation()));
    // Scales are given to scripts multiplied by 150: a scale of 1 gives 150 and 0.5 gives 75.
    // Without a node the answer is that of scale 1.
    lua_pushnumber(L, mNode != nullptr ? mNode->mScale[0] * 150.0f : 150.0f);
    lua_pushnumber(L, mNode != nullptr ? mNode->mScale[1] * 150.0f : 150.0f);
    return 6;
}

void cAnimStateComponent::GetDebugString(StringBuilder& builder)
{
    builder.AppendCStr("bank: ");
    builder.AppendCStr(mBank.GetDebugString());
    builder.AppendCStr(" build: ");
    builder.AppendCStr(mBuild.GetDebugString());
    builder.AppendCStr(" anim: ");
    builder.AppendCStr(mPlayback.GetAnim().GetDebugString());
    builder.AppendCStr(" ");
    const Anim* anim = mNode != nullptr ? mNode->GetCurrentAnim() : nullptr;
    if (anim != nullptr)
    {
        const char* folder = FolderOf(anim);
        builder.AppendCStr(folder != nullptr ? folder : "");
        builder.AppendCStr(":");
        builder.AppendString(anim->mName);
        builder.AppendCStr(" Frame: ");
        // The node needs no test of its own here, since an animation can only have come from one.
        builder.AppendUInt(mNode->GetFrameIndex());
        builder.AppendCStr("/");
        builder.AppendUInt(anim->mFrameCount);
        builder.AppendCStr(" Facing: ");
        // The number is followed by its name, so facing 0 reads "0:right".
        builder.AppendUInt(mFacing);
        builder.AppendCStr(":");
        builder.AppendCStr(FacingName(mFacing));
    }
    else
    {
        builder.AppendCStr(" Anim missing! ");
    }
    // Tested apart from the animation, so one line can report both as missing; without a node it
    // does.
    if (mNode == nullptr || mNode->GetCurrentBuild() == nullptr)
        builder.AppendCStr(" Build missing! ");
}
