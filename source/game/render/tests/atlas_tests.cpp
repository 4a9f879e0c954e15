// Atlas files and the atlas manager: regions and their order, where the texture is looked for, deferred and
// fallback textures, damaged files, shared loads and releases, reloads and the region questions.

#include "atlas_fixture.h"

#include "game/render/atlas.h"
#include "game/render/atlas_manager.h"
#include "util/string_hash.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{

using atlastest::AtlasTest;
using atlastest::AtlasXml;
using atlastest::SmallTexture;

// Regions are looked up by the hash of the whole name, so the stored order follows the hashes
// rather than the file or the alphabet. Code that indexes GetRegions() by position in the file
// would pick the wrong region.
TEST_F(AtlasTest, RegionsAreKeptInNameHashOrderAndFoundByNameInAnyCase)
{
    Atlas atlas("images/ui.xml");
    // The third argument defers the texture and the fourth allows the fallback. Deferred, the
    // atlas loads here although no ui.tex has been written.
    ASSERT_TRUE(atlas.LoadXMLData(AtlasXml("ui.tex", {"btn_ok", "btn_cancel", "icon", "panel"}).c_str(), mTextures,
                                  true, false));
    // The file lists btn_ok, btn_cancel, icon, panel. The order expected here is that of the hash
    // values, so a change to the hash function changes this list.
    EXPECT_EQ(RegionNames(atlas), (std::vector<std::string>{"icon", "btn_ok", "panel", "btn_cancel"}));
    const AtlasRegion* cancel = atlas.FindRegion(HashString("BTN_Cancel"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->mName, "btn_cancel");
    // btn_cancel is the second name given to AtlasXml, so its u1 is 0.25 * 1 and its u2 is 0.25 +
    // 0.25. The four floats are stored as u1, v1, u2, v2.
    EXPECT_FLOAT_EQ(cancel->mUVParams[0], 0.25f);
    EXPECT_FLOAT_EQ(cancel->mUVParams[1], 0.5f);
    EXPECT_FLOAT_EQ(cancel->mUVParams[2], 0.5f);
    EXPECT_FLOAT_EQ(cancel->mUVParams[3], 1.0f);
    // A prefix of two stored names finds neither, since the hash covers the complete name.
    EXPECT_EQ(atlas.FindRegion(HashString("btn")), nullptr);

    // Element and attribute names are matched exactly; other elements and attributes are ignored; numbers
    // read as atof reads them.
    Atlas odd("odd.xml");
    // The lower-case element and Other yield no region, which leaves one. Its numbers read as 'x'
    // to 0, '1e-1' to 0.1, '2junk' to 2 and '-3' to -3, with no range check against 0 to 1.
    ASSERT_TRUE(odd.LoadXMLData("<Atlas><Elements><element name='lower'/><Other/>"
                                "<Element name='a' u1='x' v1='1e-1' u2='2junk' v2='-3' extra='1'/></Elements></Atlas>",
                                mTextures, true, false));
    ASSERT_EQ(RegionNames(odd), (std::vector<std::string>{"a"}));
    const float* uv = odd.GetRegions()[0].mUVParams;
    EXPECT_EQ(std::vector<float>(uv, uv + 4), (std::vector<float>{0.0f, 0.1f, 2.0f, -3.0f}));

    // The region for a whole image carries hash 0 and runs v from 1 down to 0, while u runs from 0
    // up to 1.
    EXPECT_EQ(FullImageRegion.mNameHash, 0u);
    EXPECT_EQ(std::vector<float>(FullImageRegion.mUVParams, FullImageRegion.mUVParams + 4),
              (std::vector<float>{0.0f, 1.0f, 1.0f, 0.0f}));
}

// The name in the file is appended to the atlas's folder. If it starts with "data/" followed by
// that same folder, this prefix is dropped first: for images/ui.xml, data/images/ui.tex gives
// images/ui.tex, but data/other/ui.tex stays whole below images/. An atlas with no folder drops
// just "data/", and either slash ends the folder.
TEST_F(AtlasTest, TheTextureIsLookedForBesideTheAtlasFile)
{
    const struct
    {
        const char* atlas;
        // The filename attribute of the Texture element, as written in the atlas file.
        const char* fileName;
        // The path expected after joining, which is also where the texture file is written for the
        // second half of each case.
        const char* texture;
    } cases[] = {
        {"images/ui.xml", "ui.tex", "images/ui.tex"},
        {"images/ui.xml", "data/images/ui.tex", "images/ui.tex"},
        {"images/ui.xml", "data/other/ui.tex", "images/data/other/ui.tex"},
        {"ui.xml", "ui.tex", "ui.tex"},
        {"ui.xml", "data/ui.tex", "ui.tex"},
        {"/ui.xml", "ui.tex", "ui.tex"},
        {"images\\ui.xml", "ui.tex", "images\\ui.tex"},
    };
    for (const auto& c : cases)
    {
        const std::string xml = AtlasXml(c.fileName, {"icon"});
        // The deferred pass checks the joined path alone, before any file exists there. A deferred
        // atlas keeps the path until its texture is asked for.
        Atlas deferred(c.atlas);
        ASSERT_TRUE(deferred.LoadXMLData(xml.c_str(), mTextures, true, false)) << c.atlas << " " << c.fileName;
        EXPECT_EQ(deferred.GetTextureFileName(), c.texture) << c.atlas << " " << c.fileName;
        EXPECT_FALSE(deferred.IsTextureLoaded());
        // The virtual file system knows only '/' as a separator.
        if (std::string(c.texture).find('\\') != std::string::npos)
            continue;

        // The texture exists at the expected path and nowhere else, so a load without fallback
        // succeeds only if the atlas looks there.
        mData.Write(c.texture, SmallTexture());
        Atlas loaded(c.atlas);
        ASSERT_TRUE(loaded.LoadXMLData(xml.c_str(), mTextures, false, false)) << c.atlas << " " << c.fileName;
        EXPECT_NE(loaded.GetTextureHandle(mTextures), INVALID_RESOURCE_HANDLE);
        EXPECT_EQ(loaded.GetTextureHandle(mTextures), mTextures->FindHandle(c.texture));
        loaded.ReleaseTexture(mTextures);
        // The texture file is still on disk at this point, so the invalid handle shows that an
        // atlas does not load its texture again once it was released.
        EXPECT_EQ(loaded.GetTextureHandle(mTextures), INVALID_RESOURCE_HANDLE);
        // Several cases share a path, such as images/ui.tex. A file left behind would let a later
        // case find a texture it did not write.
        std::filesystem::remove(mData.Path() / c.texture);
    }
}

TEST_F(AtlasTest, ADeferredTextureLoadsAtItsFirstUseAndAMissingOneFallsBackOnlyWhenAllowed)
{
    mData.Write("images/ui.tex", SmallTexture());
    Atlas deferred("images/ui.xml");
    ASSERT_TRUE(deferred.LoadXMLData(AtlasXml("ui.tex", {"icon"}).c_str(), mTextures, true, false));
    // FindHandle reports what is loaded and loads nothing itself, so it can check that the
    // deferred load has not touched the texture yet.
    EXPECT_EQ(mTextures->FindHandle("images/ui.tex"), INVALID_RESOURCE_HANDLE);
    const ResourceHandle handle = deferred.GetTextureHandle(mTextures);
    EXPECT_NE(handle, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(mTextures->FindHandle("images/ui.tex"), handle);
    // The stored path is cleared once it has been used, so the next call returns the same handle
    // instead of loading again.
    EXPECT_TRUE(deferred.GetTextureFileName().empty());
    EXPECT_EQ(deferred.GetTextureHandle(mTextures), handle);
    // Its one reference is the atlas's.
    deferred.ReleaseTexture(mTextures);
    // The texture handle was asked for twice but released once, and the texture is gone: asking
    // for the handle adds no reference.
    EXPECT_EQ(mTextures->FindHandle("images/ui.tex"), INVALID_RESOURCE_HANDLE);

    const std::string missing = AtlasXml("gone.tex", {"icon"});
    Atlas strict("images/strict.xml");
    EXPECT_FALSE(strict.LoadXMLData(missing.c_str(), mTextures, false, false));
    // True although the load failed: the answer means that no deferred load is waiting, not that
    // the atlas has a texture. Check the handle for that.
    EXPECT_TRUE(strict.IsTextureLoaded());
    // Falling back finds nothing while the shared texture is not loaded: the atlas still loads, untextured.
    Atlas lenient("images/lenient.xml");
    EXPECT_TRUE(lenient.LoadXMLData(missing.c_str(), mTextures, false, true));
    EXPECT_EQ(lenient.GetTextureHandle(mTextures), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(mTextures->FindHandle("images/global.tex"), INVALID_RESOURCE_HANDLE);

    mData.Write("images/global.tex", SmallTexture());
    // This takes a reference for the test itself, released further down to show who else keeps the
    // texture loaded.
    const ResourceHandle global = mTextures->Load("images/global.tex", true, false);
    ASSERT_NE(global, INVALID_RESOURCE_HANDLE);
    Atlas shared("images/shared.xml");
    EXPECT_TRUE(shared.LoadXMLData(missing.c_str(), mTextures, false, true));
    EXPECT_EQ(shared.GetTextureHandle(mTextures), global);
    // A deferred texture never falls back.
    Atlas late("images/late.xml");
    EXPECT_TRUE(late.LoadXMLData(missing.c_str(), mTextures, true, true));
    // The shared texture is loaded by now and the fallback flag was set, so the invalid handle
    // comes from deferring alone.
    EXPECT_EQ(late.GetTextureHandle(mTextures), INVALID_RESOURCE_HANDLE);
    // The fallback holds a reference of its own.
    mTextures->Release(global);
    // The test's reference is gone, and the one taken by the shared atlas keeps the texture loaded
    // until it is released below.
    EXPECT_EQ(mTextures->FindHandle("images/global.tex"), global);
    shared.ReleaseTexture(mTextures);
    EXPECT_EQ(mTextures->FindHandle("images/global.tex"), INVALID_RESOURCE_HANDLE);
}

TEST_F(AtlasTest, FilesWithoutAnAtlasLoadEmptyAndDamagedOnesFail)
{
    Atlas empty("images/empty.xml");
    // The root element is not Atlas, so the Elements inside it are ignored. Naming no texture is
    // not a failure, even with deferring and fallback both off.
    EXPECT_TRUE(empty.LoadXMLData("<Other><Elements><Element name='a' u1='0' v1='0' u2='1' v2='1'/></Elements>"
                                  "</Other>",
                                  mTextures, false, false));
    EXPECT_TRUE(empty.GetRegions().empty());
    EXPECT_EQ(empty.GetTextureHandle(mTextures), INVALID_RESOURCE_HANDLE);

    // Text that is no XML fails with the parser's own words.
    const struct
    {
        const char* text;
        // Text expected in the log, matched against the parser's message.
        const char* message;
    } damaged[] = {
        {"<Atlas><Elements>", "unexpected end of data"},
        {"<Atlas><Texture filename='a.tex></Atlas>", "expected ' or \""},
        {"<Atlas", "expected >"},
    };
    for (const auto& c : damaged)
    {
        // The log keeps growing through the loop, so the count is taken before each load and must
        // rise by exactly one.
        const size_t before = mLog.Count(c.message);
        Atlas broken("images/broken.xml");
        // Deferring keeps the texture out of the result, so the failure comes from the text alone.
        EXPECT_FALSE(broken.LoadXMLData(c.text, mTextures, true, false)) << c.text;
        EXPECT_TRUE(broken.GetRegions().empty());
        EXPECT_TRUE(broken.GetTextureFileName().empty());
        EXPECT_EQ(mLog.Count(c.message), before + 1) << c.text;
    }

    // Every attribute of an element is required: each missing one is reported by name.
    Atlas partial("images/partial.xml");
    // This element lacks name and v2. The load still succeeds, and the gaps show up only in the
    // log.
    EXPECT_TRUE(partial.LoadXMLData("<Atlas><Elements><Element u1='0' v1='0' u2='1'/></Elements></Atlas>", mTextures,
                                    true, false));
    const std::string log = LogText();
    // The log holds the failed condition as source text, so this string has to match the loader's
    // expression character for character, spaces included.
    EXPECT_NE(log.find("( XMLhelper::GetAttrString( element, \"name\", name ) ) == ( true )"), std::string::npos);
    EXPECT_NE(log.find("( XMLhelper::GetAttrFloat( element, \"v2\", region.mUVParams.v2 ) ) == ( true )"),
              std::string::npos);
    // u1 is present in the element and must not be reported.
    EXPECT_EQ(log.find("\"u1\", region.mUVParams.u1"), std::string::npos);
}

TEST_F(AtlasTest, TheManagerReadsANameOnceAndGivesItsTextureBackAtTheLastRelease)
{
    mData.Write("images/ui.tex", SmallTexture());
    mData.Write("images/ui.xml", AtlasXml("ui.tex", {"icon", "panel"}));
    // The second argument is the report flag and the third defers the texture. With deferring off,
    // the texture is loaded along with the atlas.
    const ResourceHandle first = Atlases().Load("images/ui.xml", true, false);
    ASSERT_NE(first, INVALID_RESOURCE_HANDLE);
    const ResourceHandle texture = mTextures->FindHandle("images/ui.tex");
    EXPECT_NE(texture, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(Atlases().GetResource(first)->GetTextureHandle(mTextures), texture);

    // A second load shares the record without reading the file again.
    mData.Write("images/ui.xml", AtlasXml("ui.tex", {"icon"}));
    // The file now has one region but the record still shows two, which proves it was not read
    // again. The upper-case name finds the same record, which now needs two releases.
    EXPECT_EQ(Atlases().Load("IMAGES/UI.XML", true, false), first);
    EXPECT_EQ(Atlases().GetResource(first)->GetRegions().size(), 2u);
    Atlases().Release(first);
    EXPECT_NE(Atlases().GetResource(first), nullptr);
    // The last release frees the record, its name and the reference it held on the texture.
    Atlases().Release(first);
    EXPECT_EQ(Atlases().GetResource(first), nullptr);
    EXPECT_EQ(Atlases().FindHandle("images/ui.xml"), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(mTextures->FindHandle("images/ui.tex"), INVALID_RESOURCE_HANDLE);

    // Loaded again, the file is read again, into the freed handle.
    EXPECT_EQ(Atlases().Load("images/ui.xml", true, false), first);
    // One region instead of two shows that the rewritten file was read this time.
    EXPECT_EQ(Atlases().GetResource(first)->GetRegions().size(), 1u);
    Atlases().Release(first);

    // The defer flag leaves the texture for the first use.
    const ResourceHandle deferred = Atlases().Load("images/ui.xml", true, true);
    EXPECT_EQ(mTextures->FindHandle("images/ui.tex"), INVALID_RESOURCE_HANDLE);
    EXPECT_NE(Atlases().GetResource(deferred)->GetTextureHandle(mTextures), INVALID_RESOURCE_HANDLE);
    Atlases().Release(deferred);
    // A texture loaded late, at its first use, is given back with the atlas just like one loaded
    // at once.
    EXPECT_EQ(mTextures->FindHandle("images/ui.tex"), INVALID_RESOURCE_HANDLE);
}

TEST_F(AtlasTest, LoadsThatFindNoAtlasGiveNoHandle)
{
    EXPECT_EQ(Atlases().Load("images/none.xml", true, false), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(mLog.Count("Could not load atlas images/none.xml"), 1u);

    // Without the report flag a missing texture fails the atlas; with it the atlas loads untextured.
    mData.Write("images/bare.xml", AtlasXml("bare.tex", {"icon"}));
    EXPECT_EQ(Atlases().Load("images/bare.xml", false, false), INVALID_RESOURCE_HANDLE);
    // The report flag also allows the fallback. No shared texture is loaded in this test, so the
    // atlas ends up with an invalid texture handle but is itself valid.
    const ResourceHandle bare = Atlases().Load("images/bare.xml", true, false);
    ASSERT_NE(bare, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(Atlases().GetResource(bare)->GetTextureHandle(mTextures), INVALID_RESOURCE_HANDLE);
    Atlases().Release(bare);

    mData.Write("images/broken.xml", "<Atlas><Elements>");
    EXPECT_EQ(Atlases().Load("images/broken.xml", true, false), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(mLog.Count("unexpected end of data"), 1u);
    // A file that was read but does not parse logs only the parser's message; the "Could not load"
    // line is for a file that cannot be read.
    EXPECT_EQ(mLog.Count("Could not load atlas images/broken.xml"), 0u);
}

TEST_F(AtlasTest, AReloadReplacesTheRegionsAndKeepsTheTexture)
{
    mData.Write("images/ui.tex", SmallTexture());
    mData.Write("images/hud.tex", SmallTexture());
    mData.Write("images/ui.xml", AtlasXml("ui.tex", {"icon", "panel", "btn_ok"}));
    mData.Write("images/hud.xml", AtlasXml("hud.tex", {"heart"}));
    const ResourceHandle ui = Atlases().Load("images/ui.xml", true, false);
    const ResourceHandle hud = Atlases().Load("images/hud.xml", true, false);
    // Kept to compare after each reload, since the reloaded file will name a different texture.
    const ResourceHandle texture = Atlases().GetResource(ui)->GetTextureHandle(mTextures);

    // Unchanged files are left alone.
    Atlases().HotReload(false);
    EXPECT_EQ(mLog.Count("reloading Atlas images/ui.xml"), 0u);

    // Forced, every atlas is read again: regions replaced, textures kept. (Without force a file counts as
    // changed when the status of its path as written, from the working folder, changes.)
    mData.Write("images/ui.xml", AtlasXml("hud.tex", {"panel"}));
    Atlases().HotReload(true);
    EXPECT_EQ(mLog.Count("reloading Atlas images/ui.xml"), 1u);
    EXPECT_EQ(mLog.Count("reloading Atlas images/hud.xml"), 1u);
    EXPECT_EQ(RegionNames(*Atlases().GetResource(ui)), (std::vector<std::string>{"panel"}));
    // The new file names hud.tex, yet the atlas still holds ui.tex: a reload takes over the
    // regions and ignores the Texture element.
    EXPECT_EQ(Atlases().GetResource(ui)->GetTextureHandle(mTextures), texture);

    // A file gone or no longer XML leaves its atlas as it was.
    mData.Write("images/ui.xml", "<Atlas><Elements>");
    std::filesystem::remove(mData.Path() / "images/hud.xml");
    Atlases().HotReload(true);
    EXPECT_EQ(mLog.Count("Could not load atlas images/hud.xml"), 1u);
    EXPECT_EQ(RegionNames(*Atlases().GetResource(ui)), (std::vector<std::string>{"panel"}));
    EXPECT_EQ(RegionNames(*Atlases().GetResource(hud)), (std::vector<std::string>{"heart"}));
    // Unlike the damaged text above, this is valid XML with no regions, so it does replace the old
    // ones and leaves the atlas empty.
    mData.Write("images/ui.xml", "<Atlas/>");
    Atlases().HotReload(true);
    EXPECT_TRUE(Atlases().GetResource(ui)->GetRegions().empty());
    EXPECT_EQ(Atlases().GetResource(ui)->GetTextureHandle(mTextures), texture);
    Atlases().Release(ui);
    Atlases().Release(hud);
}

TEST_F(AtlasTest, RegionQuestionsWarnOnlyAboutAtlasesThatAreNotLoaded)
{
    mData.Write("images/ui.tex", SmallTexture());
    mData.Write("images/ui.xml", AtlasXml("ui.tex", {"icon", "panel"}));
    const ResourceHandle ui = Atlases().Load("images/ui.xml", true, false);
    EXPECT_TRUE(Atlases().AtlasContains(HashString("images/ui.xml"), HashString("ICON")));
    // A region missing from a loaded atlas is an ordinary no and logs nothing, as the check for
    // WARNING! below confirms.
    EXPECT_FALSE(Atlases().AtlasContains(HashString("images/ui.xml"), HashString("missing")));
    float uvs[4] = {};
    EXPECT_TRUE(Atlases().GetRegionUVs(HashString("images/ui.xml"), HashString("panel"), uvs));
    // panel is the second region, so u runs from 0.25 to 0.5; v is 0.5 to 1 for each region
    // AtlasXml writes.
    EXPECT_EQ(std::vector<float>(uvs, uvs + 4), (std::vector<float>{0.25f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(LogText().find("WARNING!"), std::string::npos);

    HashedString registered;
    // Registering stores the text behind the hash, which lets the warning print the atlas name
    // although the manager is given only a number.
    registered.SetRegistered("images/hud.xml");
    EXPECT_FALSE(Atlases().AtlasContains(registered.GetHash(), HashString("icon")));
    EXPECT_EQ(mLog.Count("WARNING! Invalid resource handle for atlas 'images/hud.xml', load it in a prefab like "
                         "this:"),
              1u);
    EXPECT_EQ(mLog.Count("\tAsset(\"ATLAS\", \"images/hud.xml\"),"), 1u);
    // The suggested image name is the atlas name with .tex appended, so .xml is still in it and
    // the logged line tells the reader to remove it.
    EXPECT_EQ(mLog.Count("\tAsset(\"IMAGE\", \"images/hud.xml.tex\"), -- remove the .xml"), 1u);
    // A name known only by its hash is shown as such.
    EXPECT_FALSE(Atlases().AtlasContains(12345u, HashString("icon")));
    EXPECT_EQ(mLog.Count("WARNING! Invalid resource handle for atlas 'FROMNUM', load it in a prefab like this:"), 1u);
    EXPECT_FALSE(Atlases().GetRegionUVs(registered.GetHash(), HashString("icon"), uvs));

    // Listing the regions of an atlas nobody holds loads it for the call only.
    mData.Write("images/menu.xml", AtlasXml("ui.tex", {"btn_ok", "btn_cancel", "icon", "panel"}));
    std::vector<std::string> names;
    Atlases().GetAtlasRegions("images/menu.xml", names);
    EXPECT_EQ(names, (std::vector<std::string>{"icon", "btn_ok", "panel", "btn_cancel"}));
    EXPECT_EQ(Atlases().FindHandle("images/menu.xml"), INVALID_RESOURCE_HANDLE);
    // Emptied first, so that the check below can only see names added by the failed listing.
    names.clear();
    Atlases().GetAtlasRegions("images/none.xml", names);
    EXPECT_TRUE(names.empty());
    // The listing left its handle free for the next atlas.
    mData.Write("images/next.xml", "<Atlas/>");
    // ui still holds its handle, so the next free one is ui + 1. Had the listing of menu.xml kept
    // its record, that handle would be taken.
    EXPECT_EQ(Atlases().Load("images/next.xml", true, false), ui + 1);
    Atlases().Release(ui + 1);
    Atlases().Release(ui);
}

} // namespace
