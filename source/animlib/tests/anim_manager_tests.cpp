// The animation manager over folders on disk: banks and facing slots with their mirrored pairs, builds by name,
// builds made from atlases, registered frame events, and the collated vertex buffer with its remapping.

#include "animlib/anim_manager.h"
#include "animlib/anim_optimization.h"
#include "game/render/atlas_manager.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/effect_file.h"
#include "renderlib/effect_manager.h"
#include "renderlib/tests/renderer_fixture.h"
#include "renderlib/texture_manager.h"
#include "renderlib/vertex_description.h"
#include "support/anim_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

namespace
{

using namespace zarntest;
using renderertest::RecordingGpu;
using renderertest::TestRenderer;
using systemlibtest::MainLogCapture;

// Writes small generated folders of animations and builds into a temporary directory, loads them
// through a live animation manager and checks what it hands back: facing slots, builds, frame
// events, effects and the collated buffer. A test writes its files first, loads them by folder,
// looks the results up by hash and compares them with the file behind the returned handle. The
// fixture mounts the directory before it makes the manager. The generated animations go into the
// one bank kBank, so separate folders meet in the same entries. Log lines stand as evidence where
// a refusal or failure leaves little else to see.
constexpr uint32_t kBank = 4242;

// The manager is given pointers to the renderer, the dispatcher and the atlases, so it is declared
// after them and would be destroyed before them even without TearDown. The log capture comes first
// and so outlives the other members, catching what they report while they are built and torn down.
class AnimManagerTest : public ::testing::Test
{
protected:
    // Initialize is not called here. It looks up the placeholder texture by name, so a test that
    // needs the placeholder creates it first and then calls Initialize itself; the other tests run
    // on a manager without effects.
    void SetUp() override
    {
        // Plain builds unless a test asks for collation (the program itself starts at level 2).
        SetAnimOptimizationLevel(0);
        ASSERT_GT(zarn::MountDirectory(mData.Str().c_str(), "", false), 0);
        ASSERT_TRUE(mRenderer.InitializeOffMainThread());
        mManager = std::make_unique<AnimManager>(&mRenderer, &mDispatcher);
        mManager->SetAtlasManager(&mAtlases);
    }
    void TearDown() override
    {
        // Both flags outlive the fixture. A test that turned collation or re-atlasing on would
        // otherwise pass it to the next one, whose plain builds would then be treated as collated.
        sCollateAnims = false;
        sReatlasAnims = false;
        mManager.reset();
    }

    // A folder of animations in the shared bank, each with the facings of its mask.
    void WriteAnims(const std::string& folder, const std::vector<std::pair<std::string, uint8_t>>& anims)
    {
        AnimFixture fixture;
        for (const auto& [name, mask] : anims)
        {
            // The fixture maker returns a whole file, of which the first animation is taken and
            // given its mask. It has 10 frames, a length the event test relies on for its frame
            // numbers in and out of range.
            AnimFixtureAnim anim = MakeAnimFixture(name, kBank, 10, 1).anims[0];
            anim.facingMask = mask;
            fixture.anims.push_back(anim);
        }
        mData.Write(folder + "/anim.bin", WriteAnimFixture(fixture));
    }
    void WriteBuild(const std::string& folder, const BuildFixture& build)
    {
        mData.Write(folder + "/build.bin", WriteBuildFixture(build));
    }
    // Returns the manager's own slot by reference, so that two lookups can be compared by address
    // as well as by content. A lookup that finds nothing still gives a slot, one whose mAnim is
    // null.
    const FacingSlot& Slot(const char* name, int32_t facing)
    {
        return mManager->GetAnimSlot(kBank, HashString(name), facing);
    }
    // Gives null for a handle that no longer resolves or an index past the end. The pointer
    // reaches into the file's own vector, so it is good for comparing addresses while that file
    // stays loaded, and must be fetched again after a reload.
    const Anim* AnimOf(ResourceHandle handle, size_t index = 0)
    {
        AnimationFile* file = mManager->GetResource(handle);
        return file != nullptr && index < file->mAnims.size() ? &file->mAnims[index] : nullptr;
    }
    // The game's own effect file and the compiled shaders it names, from the repository's data.
    void CopyGameEffect(const std::string& path)
    {
        const std::filesystem::path data = std::filesystem::path(ZARN_SOURCE_DIR) / "data";
        const std::string text = ReadFile(data / path);
        mData.Write(path, text);
        // The effect text itself says which two compiled shaders it needs, so it is parsed here
        // and both binaries are copied beside it. A failed assertion returns from this helper
        // alone; the calling test carries on and fails later, at the effect it could not load.
        EffectFileNames names;
        ASSERT_TRUE(ParseEffectFile(reinterpret_cast<const uint8_t*>(text.data()), text.size(), names)) << path;
        for (const std::string& shader : {names.mVertexShader, names.mFragmentShader})
        {
            const std::string compiled = "shaders/dx11/" + shader + ".bin";
            const std::string bytes = ReadFile(data / compiled);
            ASSERT_FALSE(bytes.empty()) << "the build writes data/" << compiled;
            mData.Write(compiled, bytes);
        }
    }
    bool Logged(const std::string& text) const { return mLog.Contains(text); }
    // Searches inside each captured line, for messages of which a test knows just a part, such as
    // the tail ") - total size: 0 (0.00 MB)" that follows a count.
    bool LoggedContaining(const std::string& text) const
    {
        for (const std::string& line : mLog.Lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    MainLogCapture mLog;
    TempDir mData;
    RecordingGpu mGpu;
    TestRenderer mRenderer;
    SystemEventDispatcher mDispatcher;
    AtlasManager mAtlases{&mRenderer};
    std::unique_ptr<AnimManager> mManager;
};

TEST_F(AnimManagerTest, AMaskFillsItsFacingsAndMirrorsTheLeftOfAPair)
{
    // Bit 0 of a mask is Right and bit 2 is Left, so 0b101 is a left and right pair. Bits 4 to 7
    // are the four diagonals, so 0b11110000 fills those and leaves the four straight facings
    // empty.
    WriteAnims("anim/hop", {{"hop", 0b101}, {"spin", 0b11110000}});
    const ResourceHandle handle = mManager->Load("anim/hop", true, false);
    ASSERT_NE(handle, INVALID_RESOURCE_HANDLE);
    const Anim* hop = AnimOf(handle);
    const Anim* spin = AnimOf(handle, 1);

    EXPECT_EQ(Slot("hop", AnimFacing_Right).mAnim, hop);
    EXPECT_FALSE(Slot("hop", AnimFacing_Right).mMirrored);
    EXPECT_EQ(Slot("hop", AnimFacing_Left).mAnim, hop);
    EXPECT_TRUE(Slot("hop", AnimFacing_Left).mMirrored);
    EXPECT_EQ(Slot("hop", AnimFacing_Up).mAnim, nullptr);
    // No facing shares the Right slot itself, not a copy of it, which is why the addresses are
    // compared. Numbers beyond the facings, negative ones included, must give an empty slot and
    // not read outside the entry's array.
    EXPECT_EQ(&Slot("hop", AnimFacing_None), &Slot("hop", AnimFacing_Right));
    for (int32_t outside : {9, -1, 100})
        EXPECT_EQ(Slot("hop", outside).mAnim, nullptr) << outside;

    // Both diagonal pairs are mirrored on their left-hand slot only.
    for (int32_t facing : {AnimFacing_UpRight, AnimFacing_UpLeft, AnimFacing_DownRight, AnimFacing_DownLeft})
        EXPECT_EQ(Slot("spin", facing).mAnim, spin);
    EXPECT_TRUE(Slot("spin", AnimFacing_UpLeft).mMirrored);
    EXPECT_TRUE(Slot("spin", AnimFacing_DownLeft).mMirrored);
    EXPECT_FALSE(Slot("spin", AnimFacing_UpRight).mMirrored);
    EXPECT_FALSE(Slot("spin", AnimFacing_Left).mMirrored);

    // Entries are kept in rising order of mName. The comparison is strict because one name has one
    // entry, however many files add facings to it.
    const std::vector<AnimBankEntry>* bank = mManager->FindBank(kBank);
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(bank->size(), 2u);
    EXPECT_LT((*bank)[0].mName, (*bank)[1].mName);

    EXPECT_EQ(Slot("absent", AnimFacing_Right).mAnim, nullptr);
    // Lookups pass hashes and not strings, so the messages show FROMNUM where a name would stand.
    // The two cases differ: a known bank without the animation, and a bank that no file has
    // introduced.
    EXPECT_TRUE(LoggedContaining("Could not find anim [FROMNUM] in bank [FROMNUM]"));
    EXPECT_EQ(mManager->GetAnimSlot(1, HashString("hop"), 0).mAnim, nullptr);
    EXPECT_TRUE(Logged("Could not find anim bank [FROMNUM]. Likely not yet loaded (incorrectly configured prop or "
                       "Prefab missing asset deps)."));
    mManager->Release(handle);
    // The bank itself stays after its last animation has gone, so FindBank still returns a vector,
    // now empty, and the dereference here is valid.
    EXPECT_EQ(mManager->FindBank(kBank)->size(), 0u);
}

TEST_F(AnimManagerTest, MirroredLeftAndRightAnimationsShowEachOthersArtUntilOneIsUnloaded)
{
    WriteAnims("anim/walk_l", {{"walk_L", 0b101}});
    WriteAnims("anim/walk_r", {{"walk_R", 0b101}});
    // Both unloading orders are tried, since the swap has to be undone from either side. The
    // second round loads the same folders again, so it also shows that the first left no stale
    // slot in the bank.
    for (bool unloadLeftFirst : {true, false})
    {
        SCOPED_TRACE(unloadLeftFirst);
        const ResourceHandle left = mManager->Load("anim/walk_l", true, false);
        const ResourceHandle right = mManager->Load("anim/walk_r", true, false);
        const Anim* walkL = AnimOf(left);
        const Anim* walkR = AnimOf(right);
        ASSERT_NE(walkL, nullptr);
        ASSERT_NE(walkR, nullptr);
        // With both files loaded, the Left slot of walk_L draws walk_R mirrored and the other way
        // round, while the Right slots keep their own art. The swap depends on the pair of names
        // ending in _L and _R and on both Left slots being mirrored.
        EXPECT_EQ(Slot("walk_L", AnimFacing_Left).mAnim, walkR);
        EXPECT_EQ(Slot("walk_R", AnimFacing_Left).mAnim, walkL);
        EXPECT_TRUE(Slot("walk_L", AnimFacing_Left).mMirrored) << "the swap leaves the flags";
        EXPECT_EQ(Slot("walk_L", AnimFacing_Right).mAnim, walkL);
        EXPECT_EQ(Slot("walk_R", AnimFacing_Right).mAnim, walkR);

        // The kept animation's Left slot was pointing into the file released here. Unless the swap
        // is undone at this moment, that slot would be left with a dangling pointer.
        mManager->Release(unloadLeftFirst ? left : right);
        const char* kept = unloadLeftFirst ? "walk_R" : "walk_L";
        const Anim* keptAnim = unloadLeftFirst ? walkR : walkL;
        EXPECT_EQ(Slot(kept, AnimFacing_Left).mAnim, keptAnim) << "its own art is back";
        EXPECT_EQ(Slot(kept, AnimFacing_Right).mAnim, keptAnim);
        EXPECT_EQ(Slot(unloadLeftFirst ? "walk_L" : "walk_R", AnimFacing_Right).mAnim, nullptr);
        mManager->Release(unloadLeftFirst ? right : left);
        EXPECT_TRUE(mManager->FindBank(kBank)->empty());
    }
}

TEST_F(AnimManagerTest, FilesAddingFacingsOfOneNameShareItsEntryUntilBothAreGone)
{
    // The masks do not overlap: 0b0101 gives Right and Left, 0b1010 gives Up and Down. Both files
    // therefore fill different slots of one entry, and neither replaces the other's.
    WriteAnims("anim/side", {{"idle", 0b0101}});
    WriteAnims("anim/front", {{"idle", 0b1010}});
    const ResourceHandle side = mManager->Load("anim/side", true, false);
    const ResourceHandle front = mManager->Load("anim/front", true, false);
    ASSERT_EQ(mManager->FindBank(kBank)->size(), 1u);
    EXPECT_EQ(Slot("idle", AnimFacing_Right).mAnim, AnimOf(side));
    EXPECT_EQ(Slot("idle", AnimFacing_Down).mAnim, AnimOf(front));

    mManager->Release(side);
    // Releasing one file empties just the slots that point at its own animations and clears their
    // mirror flags. The entry is removed when its last slot empties, which is why the size is
    // still 1 here.
    ASSERT_EQ(mManager->FindBank(kBank)->size(), 1u);
    EXPECT_EQ(Slot("idle", AnimFacing_Right).mAnim, nullptr);
    EXPECT_FALSE(Slot("idle", AnimFacing_Left).mMirrored);
    EXPECT_EQ(Slot("idle", AnimFacing_Up).mAnim, AnimOf(front));
    mManager->Release(front);
    EXPECT_TRUE(mManager->FindBank(kBank)->empty());
}

TEST_F(AnimManagerTest, BuildsAreFoundByNameAndADuplicateKeepsTheFirst)
{
    // The two names differ in case alone and hash to the same value, as the lookup of HERO also
    // shows. They therefore count as one build name.
    WriteBuild("anim/a", MakeBuildFixture("hero", 1));
    WriteBuild("anim/b", MakeBuildFixture("Hero", 2));
    const ResourceHandle first = mManager->Load("anim/a", true, false);
    const ResourceHandle second = mManager->Load("anim/b", true, false);
    ASSERT_NE(second, INVALID_RESOURCE_HANDLE) << "the duplicate still loads";
    Build* found = mManager->FindBuild(HashString("HERO"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, mManager->GetResource(first)->mBuild.get());
    EXPECT_TRUE(LoggedContaining(": Tried to add build [Hero] from file [anim/b] but we've already added a build "
                                 "with that name!"));

    mManager->Release(second);
    // The duplicate was not entered in the lookup, so its release must check whose entry it is
    // before removing it. Removing by name alone would make the first build unfindable while it is
    // still loaded.
    EXPECT_EQ(mManager->FindBuild(HashString("hero")), found) << "unloading the duplicate keeps the first's entry";
    mManager->Release(first);
    EXPECT_EQ(mManager->FindBuild(HashString("hero")), nullptr);
    EXPECT_TRUE(Logged("Could not find anim build FROMNUM"));
}

TEST_F(AnimManagerTest, MaterialsThatDoNotLoadKeepTheirSlotWithThePlaceholder)
{
    const ResourceHandle trans = mRenderer.CreateTextureFromMemory(0, nullptr, AnimManager::kTransTextureName);
    ASSERT_TRUE(mManager->Initialize());
    BuildFixture fixture = MakeBuildFixture("caped", 1);
    // The two materials fail in different ways: cape.tex is not written at all, and body.tex
    // exists but does not hold a texture. Both must end in the placeholder.
    fixture.materials = {"cape.tex", "body.tex"};
    fixture.vertices[0].w = 1.0f;
    WriteBuild("anim/caped", fixture);
    mData.Write("anim/caped/body.tex", "not a texture");
    for (bool useTransTexture : {false, true})
    {
        SCOPED_TRACE(useTransTexture);
        const ResourceHandle handle = mManager->Load("anim/caped", true, useTransTexture);
        ASSERT_NE(handle, INVALID_RESOURCE_HANDLE);
        const Build& build = *mManager->GetResource(handle)->mBuild;
        // Both slots stay, so that the second material is still drawn from stage 1.
        EXPECT_EQ(build.mTextures, (std::vector<ResourceHandle>{trans, trans}));
        EXPECT_TRUE(build.mOwnsTextures);
        mManager->Release(handle);
    }
    EXPECT_TRUE(Logged("AnimationFile::LoadFile anim/caped: material cape.tex is missing"));
    // Every reference the builds took was given back: the manager's and ours are left.
    mManager.reset();
    mRenderer.GetTextureManager()->Release(trans);
    EXPECT_EQ(mRenderer.GetTextureManager()->FindHandle(AnimManager::kTransTextureName), INVALID_RESOURCE_HANDLE);
}

TEST_F(AnimManagerTest, AReloadReadsTheFolderAgainAndADamagedOneKeepsWhatWasLoaded)
{
    WriteAnims("anim/grow", {{"grow", 0b1}});
    // Registered before the load, so the event attaches during it. The registration belongs to the
    // manager and not to the file, which lets a reload attach it to the newly read frames.
    mManager->RegisterAnimationEvent("anim/grow", "grow", 2, "step");
    const ResourceHandle handle = mManager->Load("anim/grow", true, false);
    ASSERT_NE(handle, INVALID_RESOURCE_HANDLE);

    WriteAnims("anim/grow", {{"grow", 0b1}, {"shrink", 0b1}});
    mManager->HotReload(true);
    const AnimationFile* reloaded = mManager->GetResource(handle);
    ASSERT_NE(reloaded, nullptr);
    ASSERT_EQ(reloaded->mAnims.size(), 2u);
    EXPECT_EQ(Slot("shrink", AnimFacing_Right).mAnim, &reloaded->mAnims[1]);
    EXPECT_EQ(Slot("grow", AnimFacing_Right).mAnim, &reloaded->mAnims[0]);
    EXPECT_NE(reloaded->mAnims[0].mFrames[2].mEvents, nullptr) << "registered events come back with the reload";

    // Cutting the file to 40 bytes makes it unreadable. The reload must read the new version
    // completely before giving up the old one, so the same object and the same slot pointers are
    // expected afterwards.
    mData.Write("anim/grow/anim.bin", WriteAnimFixture(MakeAnimFixture("grow", kBank, 3, 3)).substr(0, 40));
    mManager->HotReload(true);
    EXPECT_TRUE(Logged("AnimManager: reloading anim/grow failed; the loaded version stays"));
    EXPECT_EQ(mManager->GetResource(handle), reloaded);
    EXPECT_EQ(Slot("shrink", AnimFacing_Right).mAnim, &reloaded->mAnims[1]);
    mManager->Release(handle);
}

TEST_F(AnimManagerTest, DamagedFoldersDoNotLoad)
{
    // Cut to 60 bytes, the build cannot be read in full. A first load has no earlier version to
    // fall back on, so the handle is invalid and the half-read build must not be findable by name.
    mData.Write("anim/broken/build.bin", WriteBuildFixture(MakeBuildFixture("b", 2)).substr(0, 60));
    EXPECT_EQ(mManager->Load("anim/broken", true, false), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(mManager->FindBuild(HashString("b")), nullptr);
}

TEST_F(AnimManagerTest, RegisteredEventsAttachToTheirFramesOnLoadAndOnRequest)
{
    WriteAnims("anim/hit", {{"attack", 0b1}, {"block", 0b1}});
    // The same registration twice counts once, so frame 3 ends up with two events and not three.
    // Frames 99 and -1 are accepted at registration, when the length of the animation is not yet
    // known, and are dropped when events are attached.
    mManager->RegisterAnimationEvent("anim/hit", "attack", 3, "swing");
    mManager->RegisterAnimationEvent("anim/hit", "attack", 3, "swing");
    mManager->RegisterAnimationEvent("anim/hit", "attack", 99, "never");
    mManager->RegisterAnimationEvent("anim/hit", "attack", -1, "never");
    mManager->RegisterAnimationEvent("anim/hit", "attack", 3, "sound");
    const ResourceHandle handle = mManager->Load("anim/hit", true, false);
    const Anim* attack = AnimOf(handle);
    ASSERT_NE(attack, nullptr);

    auto eventsOf = [](const AnimFrame& frame) {
        std::vector<std::string> names;
        for (const AnimFrameEvent* event = frame.mEvents.get(); event != nullptr; event = event->mNext.get())
            names.push_back(*event->mName);
        return names;
    };
    // Prepended, so the later registration comes first; frames 99 and -1 of 10 get nothing.
    EXPECT_EQ(eventsOf(attack->mFrames[3]), (std::vector<std::string>{"sound", "swing"}));
    for (uint32_t f = 0; f < attack->mFrameCount; ++f)
        EXPECT_TRUE(f == 3 || eventsOf(attack->mFrames[f]).empty()) << f;
    EXPECT_TRUE(eventsOf(AnimOf(handle, 1)->mFrames[3]).empty());

    mManager->RegisterAnimationEvent("anim/hit", "block", 0, "parry");
    EXPECT_TRUE(eventsOf(AnimOf(handle, 1)->mFrames[0]).empty()) << "loaded files wait for the request";
    mManager->ApplyRegisteredAnimEvents();
    EXPECT_EQ(eventsOf(AnimOf(handle, 1)->mFrames[0]), (std::vector<std::string>{"parry"}));
    // Attaching does not look for events already on the frame: the two from the load plus the same
    // two again make four. Clearing takes them off the loaded frames as well as forgetting the
    // registrations.
    EXPECT_EQ(eventsOf(attack->mFrames[3]).size(), 4u) << "applying again attaches again";

    mManager->ClearRegisteredAnimEvents();
    EXPECT_TRUE(eventsOf(attack->mFrames[3]).empty());
    EXPECT_EQ(mManager->GetRegisteredFileCount(), 0u);
    mManager->Release(handle);
}

TEST_F(AnimManagerTest, AtlasRegionsBecomeABuildSharedByNameAtOneScale)
{
    const ResourceHandle page = mRenderer.CreateTextureFromMemory(0, nullptr, "images/ui.tex");
    ASSERT_NE(page, INVALID_RESOURCE_HANDLE);
    Texture* pageTexture = mRenderer.GetTextureManager()->GetTexture(page);
    // The page's size decides the shape of the quads. The button covers 0.5 of 200 across and 0.5
    // of 100 down, so it is 100 by 50 and its quad half as high as it is wide.
    pageTexture->SetSize(200, 100);
    // The atlas names the page by its file; the manager already holds that name.
    auto* atlas = new Atlas("images/ui.xml");
    ASSERT_TRUE(atlas->LoadXMLData("<Atlas><Texture filename='ui.tex'/><Elements>"
                                   "<Element name='button' u1='0' v1='0' u2='0.5' v2='0.5'/>"
                                   "<Element name='icon' u1='0.5' v1='0.5' u2='1' v2='0.75'/></Elements></Atlas>",
                                   mRenderer.GetTextureManager(), false, false));
    ASSERT_EQ(atlas->GetTextureHandle(mRenderer.GetTextureManager()), page);
    const ResourceHandle atlasHandle = mAtlases.AddByName(atlas, "images/ui.xml");

    // The first call makes the build. Asking again with the same name and scale returns the same
    // handle with one more reference, while another scale is refused because the quads are already
    // sized for the first.
    const ResourceHandle built = mManager->AddBuildFromAtlas("images/ui.xml", 2.0f, 1.0f, 0.0f);
    ASSERT_NE(built, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(mManager->AddBuildFromAtlas("images/ui.xml", 2.0f, 1.0f, 0.0f), built);
    EXPECT_EQ(mManager->AddBuildFromAtlas("images/ui.xml", 3.0f, 1.0f, 0.0f), INVALID_RESOURCE_HANDLE);
    EXPECT_TRUE(LoggedContaining("Tried to create build [images/ui.xml] from atlas but we've already added it at a "
                                 "different scale!"));

    const AnimationFile* file = mManager->GetResource(built);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->mMadeFromAtlas);
    EXPECT_EQ(file->mAtlasScale, 2.0f);
    const Build* build = mManager->FindBuild(HashString("images/ui.xml"));
    ASSERT_EQ(build, file->mBuild.get());
    EXPECT_EQ(build->mTextures, (std::vector<ResourceHandle>{page}));
    ASSERT_EQ(build->mSymbols.size(), 2u);
    ASSERT_EQ(build->GetVertexCount(), 12u);
    EXPECT_TRUE(mManager->IsCollationDirty());

    // Region order is hash order. hx = 1; hy = hx · (vSpan · 100) / (uSpan · 200); anchor x 1 moves the
    // centre to -hx.
    const size_t buttonAt = atlas->GetRegions()[0].mName == "button" ? 0 : 1;
    const BuildSymbol& button = build->mSymbols[buttonAt];
    EXPECT_EQ(button.mName, HashString("button"));
    // Any frame number finds the region's single frame, because its duration is the largest 32-bit
    // value. Each region takes six vertices, so the one at index 1 starts at vertex 6.
    const BuildFrame* frame = build->FindSymbolFrame(HashString("button"), 123456);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->mFirstVertex, 6 * buttonAt);
    EXPECT_EQ(frame->mVertexCount, 6u);
    EXPECT_EQ(frame->mDuration, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(frame->mBounds.min.x, -1.5f);
    EXPECT_FLOAT_EQ(frame->mBounds.max.y, 0.25f);
    const BuildVertex* quad = build->GetVertices().data() + 6 * buttonAt;
    // With hx = 1 and the centre at -1, x runs from -2 to 0. With hy = 1 · (0.5 · 100) / (0.5 ·
    // 200) = 0.5 and no vertical shift, y runs from -0.5 to 0.5. Texture coordinates are 16-bit
    // fractions: 0.5 · 65535 = 32767.5, rounded to 32768.
    EXPECT_FLOAT_EQ(quad[0].x, -2.0f);
    EXPECT_FLOAT_EQ(quad[0].y, -0.5f);
    EXPECT_EQ(quad[0].u, 0);
    EXPECT_FLOAT_EQ(quad[2].x, 0.0f);
    EXPECT_FLOAT_EQ(quad[2].y, 0.5f);
    EXPECT_EQ(quad[2].u, 32768);
    EXPECT_EQ(quad[5].v, 0);

    // Two references: the second call's, and none for the call at the other scale.
    mManager->Release(built);
    EXPECT_NE(mManager->GetResource(built), nullptr);
    mManager->Release(built);
    EXPECT_EQ(mManager->GetResource(built), nullptr);
    EXPECT_EQ(mManager->FindBuild(HashString("images/ui.xml")), nullptr);
    mAtlases.Release(atlasHandle);
    mRenderer.GetTextureManager()->Release(page);

    // A missing atlas still gives a valid handle, to a file without a usable build. It holds a
    // reference like any other, so it is found again by name and released.
    EXPECT_NE(mManager->AddBuildFromAtlas("images/none.xml", 1.0f, 0.0f, 0.0f), INVALID_RESOURCE_HANDLE);
    EXPECT_TRUE(Logged("Error converting build to atlas. No atlas handle."));
    EXPECT_EQ(mManager->FindBuild(HashString("images/none.xml")), nullptr);
    mManager->Release(mManager->FindHandle("images/none.xml"));
}

TEST_F(AnimManagerTest, InitialiseLoadsTheEffectsOfTheLevelAndTheBloomSwitchPicksOne)
{
    struct Case
    {
        int32_t level;
        const char* anim;
        const char* bloom;
        uint16_t stride;
    };
    for (const Case& c : {Case{0, "shaders/anim.qsh", "shaders/animbloom.qsh", 32},
                          Case{1, "shaders/anim_collate_anim.qsh", "shaders/animbloom_collate_anim.qsh", 8},
                          Case{2, "shaders/anim_collate_tex.qsh", "shaders/animbloom_collate_tex.qsh", 8}})
    {
        SCOPED_TRACE(c.level);
        // The flags are cleared by hand so that each level starts from the plain state and not
        // from what the previous round switched on. The call with -1 that follows must leave the
        // chosen level standing, as the effects and stride checked below are still those of
        // c.level.
        sCollateAnims = sReatlasAnims = false;
        SetAnimOptimizationLevel(c.level);
        SetAnimOptimizationLevel(-1);
        CopyGameEffect(c.anim);
        CopyGameEffect(c.bloom);
        const ResourceHandle trans = mRenderer.CreateTextureFromMemory(0, nullptr, AnimManager::kTransTextureName);
        AnimManager manager(&mRenderer, &mDispatcher);
        ASSERT_TRUE(manager.Initialize());
        EXPECT_EQ(manager.GetTransTexture(), trans);
        const VertexDescription* layout =
            mRenderer.GetVertexDescriptionManager()->GetResource(manager.GetVertexDescription());
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->GetStride(), c.stride);

        // Initialize loads the effects but selects none; the first bloom event does that. The
        // events go through the dispatcher, which also shows that the manager has subscribed to
        // it. An event it has no use for returns false.
        EXPECT_EQ(manager.GetCurrentEffect(), INVALID_RESOURCE_HANDLE);
        mDispatcher.Dispatch(BoolSystemEvent(SystemEvent_BloomChanged, true));
        EXPECT_EQ(manager.GetCurrentEffect(), mRenderer.GetEffectManager()->FindHandle(c.bloom));
        EXPECT_NE(manager.GetCurrentEffect(), INVALID_RESOURCE_HANDLE);
        mDispatcher.Dispatch(BoolSystemEvent(SystemEvent_BloomChanged, false));
        EXPECT_EQ(manager.GetCurrentEffect(), mRenderer.GetEffectManager()->FindHandle(c.anim));
        EXPECT_FALSE(manager.OnSystemEvent(BoolSystemEvent(SystemEvent_ShadowsChanged, true)));
        // The rest of the five are asked for in the same variant.
        EXPECT_EQ(manager.GetEffect("anim_rim"), INVALID_RESOURCE_HANDLE);
        // Gives back the test's own reference. The local manager still holds one of its own until
        // the end of the round, so the texture outlives this line.
        mRenderer.GetTextureManager()->Release(trans);
    }
    EXPECT_TRUE(LoggedContaining("Error loading QFX resource shaders/anim_silhouette_collate_tex.qsh"));
    // A name without its folder and extension is the same effect.
    const ResourceHandle effect = mManager->GetEffect("anim");
    EXPECT_NE(effect, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(effect, mRenderer.GetEffectManager()->FindHandle("shaders/anim_collate_tex.qsh"));
    mRenderer.GetEffectManager()->Release(effect);
}

TEST_F(AnimManagerTest, WithoutThePlaceholderInitialiseReportsIt)
{
    // A missing placeholder is reported through the assertion log, but does not make Initialize
    // fail.
    ASSERT_TRUE(mManager->Initialize());
    EXPECT_EQ(mManager->GetTransTexture(), INVALID_RESOURCE_HANDLE);
    EXPECT_TRUE(LoggedContaining("Assert failure 'mTransTexture != INVALID_RESOURCE_HANDLE'"));
}

TEST_F(AnimManagerTest, CollationPlacesEveryBuildInOneBufferInRecordOrder)
{
    const std::string counterText = "Anims Collated(";
    mManager->CollateIfDirty();
    EXPECT_FALSE(LoggedContaining(counterText)) << "nothing is due";
    // A collation with no builds still makes a buffer, of zero vertices, so the handle is valid
    // whatever is loaded.
    mManager->SetCollationDirty();
    mManager->CollateIfDirty();
    EXPECT_TRUE(LoggedContaining(") - total size: 0 (0.00 MB)"));
    ASSERT_NE(mManager->GetCollatedVertexBuffer(), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(mRenderer.GetComputeBufferManager()->GetResource(mManager->GetCollatedVertexBuffer())->GetCount(), 0u);

    WriteBuild("anim/big", MakeBuildFixture("big", 100));
    // The build named big gives 600 vertices, and small is set to 400, so small starts at offset
    // 600 and the total is 1000. At 16 bytes a vertex that is 16000 bytes, which the log rounds to
    // 0.02 MB.
    BuildFixture small400 = MakeBuildFixture("small", 66);
    small400.vertices.resize(400);
    WriteBuild("anim/small", small400);
    mData.Write("anim/small/anim.bin", WriteAnimFixture(MakeAnimFixture("only", kBank, 1, 1)));
    const ResourceHandle big = mManager->Load("anim/big", true, false);
    const ResourceHandle small = mManager->Load("anim/small", true, false);
    EXPECT_TRUE(mManager->IsCollationDirty());
    const ResourceHandle before = mManager->GetCollatedVertexBuffer();
    mManager->CollateIfDirty();
    EXPECT_FALSE(mManager->IsCollationDirty());
    EXPECT_EQ(mManager->GetResource(big)->mBuild->GetCollatedOffset(), 0);
    EXPECT_EQ(mManager->GetResource(small)->mBuild->GetCollatedOffset(), 600);
    EXPECT_TRUE(LoggedContaining(") - total size: 16000 (0.02 MB)"));
    const VertexBuffer* buffer = mRenderer.GetComputeBufferManager()->GetResource(mManager->GetCollatedVertexBuffer());
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetCount(), 1000u);
    EXPECT_EQ(buffer->GetStride(), 16u);
    // The replaced buffer is not freed at once, since frames already submitted may still read it.
    // Two whole frames are run before its handle is expected to be gone.
    for (int frame = 0; frame < 2; ++frame)
    {
        mRenderer.BeginFrame();
        mRenderer.EndFrame();
        bgfx::frame();
    }
    EXPECT_EQ(mRenderer.GetComputeBufferManager()->GetResource(before), nullptr) << "the old buffer was released";

    // Unloading keeps the buffer until the next collation.
    mManager->Release(big);
    EXPECT_FALSE(mManager->IsCollationDirty());
    // Only small is left. Its material did not load, and without Initialize there is no
    // placeholder to put in the slot, so the one handle collected is the invalid one.
    std::set<ResourceHandle> textures;
    mManager->CollectBuildTextures(textures);
    EXPECT_EQ(textures, (std::set<ResourceHandle>{INVALID_RESOURCE_HANDLE}));
    mManager->Release(small);
}

TEST_F(AnimManagerTest, RemappingMovesUVsOntoThePageAndSkipsBuildsWithoutOne)
{
    ReatlasRemap table[3];
    // The vertex's material, 1, picks this entry: an offset of 0.25 and scale of 0.5 in u, none
    // and 1 in v, so v stays 100. The atlas field of a vertex has 16 bits, which cuts 0x12345 to
    // 0x2345.
    table[1] = {0.25f, 0.0f, 0.5f, 1.0f, 0x12345, -2};
    BuildVertex vertex;
    vertex.u = 65535;
    vertex.v = 100;
    vertex.material = 1;
    RemapBuildVertex(vertex, table);
    EXPECT_EQ(vertex.u, 49151) << "round((1 × 0.5 + 0.25) × 65535) = round(49151.25)";
    EXPECT_EQ(vertex.v, 100);
    EXPECT_EQ(vertex.atlas, 0x2345);
    EXPECT_EQ(vertex.material, -2);

    sCollateAnims = sReatlasAnims = true;
    WriteBuild("anim/packed", MakeBuildFixture("packed", 1));
    const ResourceHandle packed = mManager->Load("anim/packed", true, false);
    ASSERT_NE(packed, INVALID_RESOURCE_HANDLE);
    Build& build = *mManager->GetResource(packed)->mBuild;
    // The material did not load: a stand-in handle that the packer has not seen.
    build.mTextures = {77};
    // The map is empty, so the build's texture has no entry and its vertices are left as they
    // were. The pass still counts as the collation, so nothing is due afterwards.
    mManager->RemapAnims(ReatlasRemapMap{});
    EXPECT_TRUE(Logged("skipping remap for anim/packed/hero-0.tex"));
    EXPECT_FALSE(mManager->IsCollationDirty());
    // Handle 77 was made up for this test. It is taken out before the release, which would
    // otherwise give back a reference the build does not hold.
    build.mTextures.clear();
    mManager->Release(packed);
}

TEST_F(AnimManagerTest, ABuildBindsItsMaterialTexturesOnTheirStages)
{
    Build three(nullptr);
    three.mTextures = {11, 12, 13, 14};
    three.BindTextures(&mRenderer, 0x400);
    for (int32_t stage = 0; stage < 3; ++stage)
    {
        EXPECT_EQ(mRenderer.GetTexture(stage).mHandle, 11 + stage);
        EXPECT_EQ(mRenderer.GetTexture(stage).mSamplerFlags, 0x400u);
    }
    EXPECT_EQ(mRenderer.GetTexture(3).mHandle, -1) << "three stages at most";

    // Bound after the three-material build on the same renderer, so that stage 1 has an earlier
    // texture to keep. Stage 0 changes to 21, while stage 1 still holds 12.
    Build one(nullptr);
    one.mTextures = {21};
    one.BindTextures(&mRenderer, 0);
    EXPECT_EQ(mRenderer.GetTexture(0).mHandle, 21);
    EXPECT_EQ(mRenderer.GetTexture(1).mHandle, 12) << "stages without a material keep theirs";
}

} // namespace
