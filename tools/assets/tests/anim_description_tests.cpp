// Animation packages from their text description: what the engine's loader reads back from the package, the
// sample character's own description, and the descriptions that are refused with the line at fault.

#include "assets/anim_description.h"
#include "assets/image.h"
#include "assets/stored_zip.h"

#include "animlib/anim_build.h"
#include "animlib/anim_file.h"
#include "animlib/anim_manager.h"
#include "animlib/anim_node.h"
#include "support/test_support.h"
#include "util/string_hash.h"
#include "zarn_sys/file_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace
{

using namespace zarnassets;

constexpr const char* kDescription = R"(# two symbols, one of two frames
build critter
material critter.png
symbol body 0 2 0  0 10 20 20  0 0 0.5 0.5
symbol body 2 1 0  0 12 20 24  0.5 0 1 0.5
symbol foot 0 1 0  5 0 10 4  0 0.5 0.25 0.75

anim walk critter 12 8
frame
element body 0 torso  1 0 0 1  0 0
element foot 0 feet  1 0 0 1  -5 0
frame
element body 2 torso  2 0 0 1  3 1
)";

class AnimDescriptionTest : public ::testing::Test
{
protected:
    AnimDescriptionTest() { EXPECT_GT(zarn::MountDirectory(mData.Str().c_str(), "DATA", false), 0); }
    ~AnimDescriptionTest() override { zarn::UnmountAll(); }

    // Writes the package and loads it as the game does: through the package's entries.
    std::unique_ptr<AnimationFile> LoadPackage(const AnimFolder& folder)
    {
        mData.Write("critter.zip", WriteStoredZip({{"anim.bin", WriteAnimFile(folder.anim)},
                                                   {"build.bin", WriteBuildFile(folder.build)}}));
        auto file = std::make_unique<AnimationFile>();
        if (!file->LoadFile(nullptr, &mManager, "DATA:critter.zip", false))
            return nullptr;
        return file;
    }

    zarntest::TempDir mData;
    AnimManager mManager{nullptr};
};

TEST_F(AnimDescriptionTest, TheLoaderReadsBackTheAnimationsAndTheBuildTheDescriptionGives)
{
    AnimFolder folder;
    std::string error;
    ASSERT_TRUE(ParseAnimDescription(kDescription, folder, error)) << error;
    EXPECT_EQ(folder.materialPictures, std::vector<std::string>{"critter.png"});
    std::unique_ptr<AnimationFile> file = LoadPackage(folder);
    ASSERT_NE(file, nullptr);

    ASSERT_EQ(file->mAnimCount, 1u);
    const Anim& walk = file->mAnims[0];
    EXPECT_EQ(walk.mName, "walk");
    EXPECT_EQ(walk.mBank, HashString("critter"));
    EXPECT_EQ(walk.mFacingMask, 8);
    EXPECT_FLOAT_EQ(walk.mFrameRate, 12.0f);
    ASSERT_EQ(walk.mFrameCount, 2u);
    ASSERT_EQ(walk.mFrames[0].mElementCount, 2u);
    const AnimElement& body = walk.mFrames[0].mElements[0];
    EXPECT_EQ(body.mSymbol, HashString("body"));
    EXPECT_EQ(body.mLayer, HashString("torso"));
    EXPECT_EQ(walk.mFrames[1].mElements[0].mSymbolFrame, 2u);
    // Frame bounds enclose the elements' quads, with y turned over to point down as the engine's builds do:
    // frame 0 spans the body (-10..10, 0..20 up) and the foot moved to x -5 (-5..5, -2..2); frame 1 the
    // second body frame scaled twice across and moved by (3, 1 up).
    const zarn::AABB& first = walk.mFrames[0].mBounds;
    EXPECT_FLOAT_EQ(first.min.x, -10.0f);
    EXPECT_FLOAT_EQ(first.min.y, -20.0f);
    EXPECT_FLOAT_EQ(first.max.x, 10.0f);
    EXPECT_FLOAT_EQ(first.max.y, 2.0f);
    const zarn::AABB& second = walk.mFrames[1].mBounds;
    EXPECT_FLOAT_EQ(second.min.x, -17.0f);
    EXPECT_FLOAT_EQ(second.max.x, 23.0f);
    EXPECT_FLOAT_EQ(second.min.y, -25.0f);
    EXPECT_FLOAT_EQ(second.max.y, -1.0f);
    // The element's transform turned over with y: its move up is a move down the screen.
    const AnimElement& moved = walk.mFrames[1].mElements[0];
    const zarn::Matrix4 placed = AnimElementMatrix(moved);
    EXPECT_FLOAT_EQ(placed[0], 2.0f);
    EXPECT_FLOAT_EQ(placed[3], 3.0f);
    EXPECT_FLOAT_EQ(placed[7], -1.0f);

    ASSERT_NE(file->mBuild, nullptr);
    const Build& build = *file->mBuild;
    EXPECT_EQ(build.GetName(), "critter");
    EXPECT_EQ(build.mMaterials, std::vector<std::string>{"critter.tex"});
    // Symbol frames are found by frame number as the animation refers to them.
    const BuildFrame* early = build.FindSymbolFrame(HashString("body"), 1);
    const BuildFrame* late = build.FindSymbolFrame(HashString("body"), 2);
    ASSERT_NE(early, nullptr);
    ASSERT_NE(late, nullptr);
    EXPECT_NE(early, late);
    EXPECT_EQ(build.FindSymbolFrame(HashString("body"), 3), nullptr);
    ASSERT_NE(build.FindSymbolFrame(HashString("foot"), 0), nullptr);
    // Each frame is a quad of two triangles; the first vertex is its left bottom corner, which shows the
    // picture's left edge at v2, the bottom of the rectangle; the second its left top corner, 24 units up,
    // at y -24 in the build.
    ASSERT_EQ(late->mVertexCount, 6u);
    const BuildVertex& corner = build.GetVertices()[late->mFirstVertex];
    EXPECT_FLOAT_EQ(corner.x, -10.0f);
    EXPECT_FLOAT_EQ(corner.y, 0.0f);
    EXPECT_EQ(corner.u, 32768);
    EXPECT_EQ(corner.v, 32768);
    const BuildVertex& top = build.GetVertices()[late->mFirstVertex + 1];
    EXPECT_FLOAT_EQ(top.x, -10.0f);
    EXPECT_FLOAT_EQ(top.y, -24.0f);
    EXPECT_EQ(top.v, 0);
}

TEST_F(AnimDescriptionTest, TheSampleCharacterIdlesAndWalksTowardsEachOfTheFourFacings)
{
    std::string text;
    std::string error;
    ASSERT_TRUE(ReadWholeFile(std::string(ZARN_SOURCE_DIR) + "/assets/anim/wanderer.anim/build.txt", text, error));
    AnimFolder folder;
    ASSERT_TRUE(ParseAnimDescription(text, folder, error)) << error;
    std::unique_ptr<AnimationFile> file = LoadPackage(folder);
    ASSERT_NE(file, nullptr);
    for (const char* name : {"idle", "walk"})
    {
        uint32_t facings = 0;
        for (const Anim& anim : file->mAnims)
            if (anim.mName == name)
            {
                EXPECT_EQ(facings & anim.mFacingMask, 0u) << name << ": two animations serve one facing";
                facings |= anim.mFacingMask;
                EXPECT_GT(anim.mFrameCount, 1u) << name;
            }
        EXPECT_EQ(facings, 0x0Fu) << name << ": right, up, left and down";
    }
}

TEST(AnimDescriptionRulesTest, ABrokenDescriptionIsRefusedWithItsLine)
{
    const std::string header = "build b\nmaterial m.png\nsymbol s 0 1 0  0 0 1 1  0 0 1 1\n";
    struct Case
    {
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"material m.png\n", "line 0: the description names no build"},
        {header + "shape x\n", "line 4: unknown entry \"shape\""},
        {header + "symbol t 0 1 1  0 0 1 1  0 0 1 1\n", "line 4: symbol t uses material 1"},
        {header + "symbol s 0 1 0  0 0 1 nan  0 0 1 1\n", "line 4: \"symbol\" takes"},
        {header + "symbol s 0 0 0  0 0 1 1  0 0 1 1\n", "line 4: \"symbol\" takes"},
        {header + "element s 0 l  1 0 0 1 0 0\n", "line 4: \"element\" outside a frame"},
        {header + "frame\n", "line 4: \"frame\" outside an animation"},
        {header + "anim a b 30 0\n", "line 4: \"anim\" takes"},
        {header + "anim a b 30 1\nframe\nelement s 0 l  1 0 0 1 0\n", "line 6: \"element\" takes"},
        {header + "anim a b 30 1\nframe\nelement s 5 l  1 0 0 1 0 0\n", "line 6: the build has no frame 5 of symbol s"},
        {header + "material a.png\nmaterial b.png\nmaterial c.png\n", "line 6: a build has at most 3 materials"},
        {header + "symbol s 0 2 0  0 0 1 1  0 0 1 1\n", "line 4: symbol s has two frames covering frame 0"},
    };
    for (const Case& c : cases)
    {
        AnimFolder folder;
        std::string error;
        EXPECT_FALSE(ParseAnimDescription(c.text, folder, error)) << c.text;
        EXPECT_EQ(error.rfind(c.reason, 0), 0u) << c.text << "\n -> " << error;
    }
}

} // namespace
