#pragma once
// Animation folders shared by path through the resource-manager template. Every loaded animation is filed into
// its bank under its name and the facings it serves; every build is kept under its unique name, also those
// made from the regions of an atlas. The manager owns the anim effects, the anim vertex layout and the
// transparent placeholder texture, keeps the frame events the scripts register by file path and animation
// name, and collates the vertices of all builds into one shared buffer.

#include "animlib/anim_file.h"
#include "renderlib/reatlasser.h"
#include "systemlib/resource_manager.h"
#include "util/string_hash.h"
#include "zarn/system_event_dispatcher.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class AtlasManager;
class Renderer;

// One of the eight facing slots of an animation name. Only the left-hand slot of a pair (left, up-left,
// down-left) is ever mirrored: it is, while it shows the same animation as its right-hand partner.
struct FacingSlot
{
    Anim* mAnim = nullptr;
    bool mMirrored = false;
};

enum AnimFacing : int32_t
{
    AnimFacing_Right = 0,
    AnimFacing_Up = 1,
    AnimFacing_Left = 2,
    AnimFacing_Down = 3,
    AnimFacing_UpRight = 4,
    AnimFacing_UpLeft = 5,
    AnimFacing_DownRight = 6,
    AnimFacing_DownLeft = 7,
    // Drawn as right.
    AnimFacing_None = 8,
    AnimFacing_Count = 8,
};

struct AnimBankEntry
{
    uint32_t mName = 0;
    std::string mNameText;
    FacingSlot mSlots[AnimFacing_Count];
};

struct AnimBank
{
    uint32_t mBank = 0;
    // Sorted by name hash.
    std::vector<AnimBankEntry> mEntries;
};

// One registered event: the frame and the interned event name (owned by the manager's name set).
struct AnimFrameEventEntry
{
    int32_t frame = 0;
    const std::string* name = nullptr;
};


class AnimManager final : public ResourceManager<AnimationFile>, public SystemEventListener, public ReatlasAnimSource
{
public:
    static constexpr const char* kTransTextureName = "images/trans.tex";
    static constexpr const char* kVertexDescriptionName = "AnimManagerVD";
    static constexpr const char* kCollatedBufferName = "CollatedVB";

    // Listens for the bloom switch on the dispatcher, when there is one.
    explicit AnimManager(Renderer* renderer, SystemEventDispatcher* dispatcher = nullptr);
    ~AnimManager() override;

    const char* GetTypeName() const override { return "ANIM"; }

    // The vertex layout, the anim effects and the placeholder texture, then the renderer's animation batcher
    // when the renderer owns one (the game renderer); true.
    bool Initialize();
    // One more reference on a live record, for a drawing node that must not lose its file; false for a free or
    // unknown handle.
    bool AddReference(ResourceHandle handle);
    // The record of the file, when the file is one of this manager's; -1 otherwise.
    ResourceHandle FindFileHandle(const AnimationFile* file);
    // Atlas builds are made from the atlases of this manager.
    void SetAtlasManager(AtlasManager* atlases) { mAtlasManager = atlases; }
    AtlasManager* GetAtlasManager() const { return mAtlasManager; }
    Renderer* GetRenderer() const { return mRenderer; }

    // A build made from the atlas's regions, shared by name; -1 when the name was made at another scale.
    ResourceHandle AddBuildFromAtlas(const char* name, float scale, float anchorX, float anchorY);

    // The slot of the facing (none is right; anything else an empty slot); a bank or name that is not
    // loaded is warned about and gives the empty slot.
    const FacingSlot& GetAnimSlot(uint32_t bankHash, uint32_t animHash, int32_t facing) const;
    // The entries of the bank, or null.
    const std::vector<AnimBankEntry>* FindBank(uint32_t bankHash) const;
    // The build of that name, or null with a warning.
    Build* FindBuild(uint32_t nameHash) const;
    ResourceHandle GetTransTexture() const { return mTransTexture; }
    ResourceHandle GetCollatedVertexBuffer() const { return mCollatedBuffer; }
    ResourceHandle GetVertexDescription() const { return mVertexDescription; }
    // The effect that draws animations now: bloom or plain; -1 until the first bloom switch.
    ResourceHandle GetCurrentEffect() const { return mCurrentEffect; }
    ResourceHandle GetPlainEffect() const { return mAnimEffect; }
    ResourceHandle GetBloomEffect() const { return mBloomEffect; }
    ResourceHandle GetShadowEffect() const { return mShadowEffect; }
    ResourceHandle GetRimEffect() const { return mRimEffect; }
    ResourceHandle GetSilhouetteEffect() const { return mSilhouetteEffect; }

    // Registers the event on that frame of that animation of the file; an equal pair already there is not
    // added twice. Files already loaded keep what they have until ApplyRegisteredAnimEvents.
    void RegisterAnimationEvent(const char* filePath, const char* animName, int32_t frame, const char* eventName);
    // Attaches the registered events to the animations of every loaded file; twice attaches them twice.
    void ApplyRegisteredAnimEvents();
    // Forgets every registered event and name, and takes the events off every loaded animation.
    void ClearRegisteredAnimEvents();
    // The events registered for an animation of a file, in registration order; null when there are none.
    const std::vector<AnimFrameEventEntry>* GetRegisteredEvents(const char* filePath, const char* animName) const;
    size_t GetRegisteredFileCount() const { return mEventRegistry.size(); }

    // The text of a name hash the files listed; a later text for the same hash replaces the earlier.
    void RegisterSymbolName(uint32_t hash, const char* text);
    const char* FindSymbolName(uint32_t hash) const;

    // Collation: every load of a build marks it due; the frame collates when it is.
    void SetCollationDirty() { mCollationDirty = true; }
    bool IsCollationDirty() const override { return mCollationDirty; }
    void CollateIfDirty();
    // Collates with the build textures moved to the packed pages of the map.
    void RemapAnims(const ReatlasRemapMap& remap) override;
    // Adds the texture handles of every loaded build.
    void CollectBuildTextures(std::set<ResourceHandle>& handles) override;
    // The anim effect of the path in the variant of the optimisation level.
    ResourceHandle GetEffect(const char* path);

    bool OnSystemEvent(const SystemEvent& event) override;

protected:
    AnimationFile* DoLoad(const char* name, bool useTransTexture, bool reportErrors) override;
    void DoUnload(ResourceHandle handle) override;
    void DoReload(Record& record) override;

private:
    struct NamedBuild
    {
        uint32_t mName = 0;
        Build* mBuild = nullptr;
    };
    struct AtlasScale
    {
        uint32_t mName = 0;
        float mScale = 0.0f;
    };
    using AnimEvents = std::map<std::string, std::vector<AnimFrameEventEntry>>;

    void RegisterFile(AnimationFile& file);
    void RegisterAnim(Anim& anim);
    void UnregisterFile(AnimationFile& file, bool releaseTextures = true);
    void UnregisterAnim(Anim& anim);
    void ReleaseBuildTextures(Build& build);
    void AddBuild(Build& build, const char* folder);
    void RemoveBuild(const Build& build);
    void ApplyEvents(AnimationFile& file, const AnimEvents& events);
    AnimationFile* CreateBuildFromAtlas(const char* name, float scale, float anchorX, float anchorY);
    bool FillBuildFromAtlas(AnimationFile& file, const char* name, float scale, float anchorX, float anchorY);
    void Collate(const ReatlasRemapMap* remap);
    void RemapBuildVertices(BuildVertex* destination, const Build& build, const ReatlasRemapMap& remap);

    AnimBank* FindBankMutable(uint32_t bankHash);
    AnimBankEntry* FindEntry(AnimBank& bank, uint32_t nameHash);

    Renderer* mRenderer;
    AtlasManager* mAtlasManager = nullptr;
    ResourceHandle mCollatedBuffer = INVALID_RESOURCE_HANDLE;
    bool mCollationDirty = false;
    std::vector<AnimBank> mBanks;
    std::vector<NamedBuild> mBuilds;
    std::vector<AtlasScale> mAtlasScales;
    ResourceHandle mCurrentEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mAnimEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mBloomEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mShadowEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mRimEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mSilhouetteEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mVertexDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mTransTexture = INVALID_RESOURCE_HANDLE;
    std::map<std::string, AnimEvents> mEventRegistry;
    std::set<std::string> mEventNames;
    std::map<uint32_t, std::string> mSymbolNames;
};

// Moves a vertex onto the packed page of its material: UVs scaled and offset, the two words of the page set.
void RemapBuildVertex(BuildVertex& vertex, const ReatlasRemap table[3]);
