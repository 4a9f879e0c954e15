// Animation folders read from disk: the records the loader builds from each format version, and the damaged,
// refused and partly usable files it must turn away without crashing or reading past their end.

#include "animlib/anim_file.h"
#include "animlib/anim_file_reader.h"
#include "animlib/anim_manager.h"
#include "support/anim_fixtures.h"
#include "support/test_support.h"
#include "systemlib/tests/main_log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace
{

using namespace zarntest;
using systemlibtest::MainLogCapture;

// Copies the packed colour in memory order, so the expectations check the byte layout itself: red,
// green, blue, alpha. Comparing the integer would tie them to the machine's byte order instead.
std::array<uint8_t, 4> Bytes(uint32_t packed)
{
    std::array<uint8_t, 4> bytes;
    std::memcpy(bytes.data(), &packed, 4);
    return bytes;
}

// Every test gets its own log capture, data directory and manager, so names, dirty flags and
// logged lines never carry over from one test to another. The usual path is to build a fixture,
// turn it into bytes, write them to a folder under the mounted directory and load that folder by
// its DATA: path.
class AnimFileTest : public ::testing::Test
{
protected:
    // The mount comes first because Load reaches each folder through the DATA: prefix. A
    // constructor cannot use the ASSERT macros, which return from the function, so a failed mount
    // is only recorded here and the loads after it fail as well.
    AnimFileTest() { EXPECT_GT(zarn::MountDirectory(mData.Str().c_str(), "DATA", false), 0); }

    // A null pointer leaves that file out of the folder, which is how a test gets animations
    // without a build or the reverse. An empty string would write an empty file, a different case
    // for the loader.
    void WriteFolder(const std::string& folder, const std::string* anim, const std::string* build)
    {
        if (anim != nullptr)
            mData.Write(folder + "/anim.bin", *anim);
        if (build != nullptr)
            mData.Write(folder + "/build.bin", *build);
    }
    // Loads "DATA:<folder>"; null when the loader refused the folder.
    std::unique_ptr<AnimationFile> Load(const std::string& folder)
    {
        // On refusal the half-filled object is destroyed here, so a null result also exercises the
        // clean-up after a load that stopped midway.
        auto file = std::make_unique<AnimationFile>();
        if (!file->LoadFile(nullptr, &mManager, ("DATA:" + folder).c_str(), false))
            return nullptr;
        return file;
    }
    // Each call takes a new folder number, so one test can load several fixtures without one
    // overwriting another. After the call mFolders still holds the number used, which lets a test
    // rebuild the folder name for an expected log line.
    std::unique_ptr<AnimationFile> LoadAnim(const AnimFixture& fixture)
    {
        const std::string bytes = WriteAnimFixture(fixture);
        WriteFolder("anim" + std::to_string(++mFolders), &bytes, nullptr);
        return Load("anim" + std::to_string(mFolders));
    }
    std::unique_ptr<AnimationFile> LoadBuild(const BuildFixture& fixture)
    {
        const std::string bytes = WriteBuildFixture(fixture);
        WriteFolder("build" + std::to_string(++mFolders), nullptr, &bytes);
        return Load("build" + std::to_string(mFolders));
    }
    // The log from the last mark on.
    void Mark() { mMark = mLog.Lines().size(); }
    // Without a mark this is the whole log, as mMark starts at 0. The lines are held in a local so
    // that both iterators belong to one vector, and the minimum turns a mark past the end into an
    // empty result instead of an invalid range.
    std::vector<std::string> NewLines() const
    {
        const std::vector<std::string> lines = mLog.Lines();
        return {lines.begin() + std::min(mMark, lines.size()), lines.end()};
    }
    // Counts lines equal to the whole text, so a message with anything added before or after it
    // does not count. LoggedContaining is the loose form, for messages whose exact numbers or
    // wording a test leaves open.
    size_t CountNew(const std::string& text) const
    {
        const std::vector<std::string> lines = NewLines();
        return size_t(std::count(lines.begin(), lines.end(), text));
    }
    bool LoggedContaining(const std::string& text) const
    {
        for (const std::string& line : NewLines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Printed with a failed expectation, to show what the loader logged instead.
    std::string NewText() const
    {
        std::string text;
        for (const std::string& line : NewLines())
            text += line + "\n";
        return text;
    }

    // Members are destroyed in reverse order, so the capture, declared first, outlives the manager
    // and the directory and still takes whatever they log while going away.
    MainLogCapture mLog;
    TempDir mData;
    // Loaded files are given this manager's address. Tests keep the files in locals, which go
    // before the fixture does, so the manager outlives every file loaded against it.
    AnimManager mManager{nullptr};
    int mFolders = 0;
    size_t mMark = 0;
};

TEST_F(AnimFileTest, ElementsKeepTheirFieldsColoursAndTransformInFileOrder)
{
    AnimFixture fixture = MakeAnimFixture("idle", 77, 2, 2);
    AnimFixtureElement& first = fixture.anims[0].frames[0].elements[0];
    // Alpha 1, blue 0, green 0, red 1: opaque red; the add colour in the same order.
    std::copy_n(std::begin({1.0f, 0.0f, 0.0f, 1.0f}), 4, first.mult);
    // By file order this is alpha 0.5, blue 0.25, green 2 and red -1, so two channels lie outside
    // the range a byte can hold and the clamping shows at both ends.
    std::copy_n(std::begin({0.5f, 0.25f, 2.0f, -1.0f}), 4, first.add);
    // One value for each way a half float can go: 70000 is above the largest half, 65504, and
    // becomes 0x7BFF; -1e-6 flushes to negative zero, 0x8000; 1.0009765 lies just under the next
    // half after 1 and truncates to 0x3C00; -65504 is exact, 0xFBFF; and a NaN is stored as
    // 0x7BFF, so no NaN reaches the transform.
    const float transform[6] = {70000.0f, -1e-6f, 1.0f, 1.0009765f, -65504.0f, std::numeric_limits<float>::quiet_NaN()};
    std::copy_n(transform, 6, first.transform);
    // The box is given as centre (4, 6) and size (2, 8), which the loader turns into corners: x
    // from 4 - 1 to 4 + 1 and y from 6 - 4 to 6 + 4. The frame's own elements are copied into the
    // new value before the assignment replaces them.
    fixture.anims[0].frames[1] = {4.0f, 6.0f, 2.0f, 8.0f, {}, fixture.anims[0].frames[1].elements};

    std::unique_ptr<AnimationFile> file = LoadAnim(fixture);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->mAnims.size(), 1u);
    const Anim& anim = file->mAnims[0];
    EXPECT_EQ(anim.mName, "idle");
    EXPECT_EQ(anim.mBank, 77u);
    EXPECT_EQ(anim.mFrameCount, 2u);
    // The duration is the frame count over the frame rate, two frames at 30 per second.
    EXPECT_FLOAT_EQ(anim.mDuration, 2.0f / 30.0f);
    EXPECT_EQ(anim.mFile, file.get());
    EXPECT_EQ(file->mFrameTotal, 2u);
    EXPECT_EQ(file->mElementTotal, 4u);

    const AnimElement& element = anim.mFrames[0].mElements[0];
    EXPECT_EQ(element.mSymbol, 1000u);
    EXPECT_EQ(element.mLayer, 2000u);
    EXPECT_EQ(element.mSymbolFrame, 0u);
    EXPECT_EQ(Bytes(element.mMultColour), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    // Channels clamp to a byte after rounding up by half: -1 → 0, 2 → 255, 0.25 → 64, 0.5 → 128.
    EXPECT_EQ(Bytes(element.mAddColour), (std::array<uint8_t, 4>{0, 255, 64, 128}));
    // Saturating, flushing, exact and truncating halves.
    EXPECT_EQ(element.mTransform[0], 0x7BFF);
    EXPECT_EQ(element.mTransform[1], 0x8000);
    EXPECT_EQ(element.mTransform[2], 0x3C00);
    EXPECT_EQ(element.mTransform[3], 0x3C00);
    EXPECT_EQ(element.mTransform[4], 0xFBFF);
    EXPECT_EQ(element.mTransform[5], 0x7BFF);

    // Frames and elements of one animation sit back to back in the file's arrays.
    EXPECT_EQ(anim.mFrames, file->mFrames.data());
    // Two elements of the first frame come before it, so the second frame starts at index 2.
    EXPECT_EQ(anim.mFrames[1].mElements, file->mElements.data() + 2);
    EXPECT_EQ(anim.mFrames[1].mElements[1].mTransform[4], 0x3C00);
    const zarn::AABB& bounds = anim.mFrames[1].mBounds;
    EXPECT_EQ(bounds.min.x, 3.0f);
    EXPECT_EQ(bounds.min.y, 2.0f);
    EXPECT_EQ(bounds.max.x, 5.0f);
    EXPECT_EQ(bounds.max.y, 10.0f);
    EXPECT_EQ(bounds.min.z, 0.0f);
    EXPECT_EQ(bounds.max.z, 0.0f);
}

// The same content is written in each version, and what a version does not carry must come out as
// its default: every facing (255) in version 1, and before version 5 a white multiply colour with
// an add colour of zero and alpha 255.
TEST_F(AnimFileTest, EachAnimVersionReadsItsOwnFields)
{
    struct Case
    {
        uint32_t version;
        uint8_t expectedMask;
        bool coloured;
    };
    for (const Case& c : {Case{1, 255, false}, Case{2, 0b101, false}, Case{3, 0b101, false}, Case{4, 0b101, false},
                          Case{5, 0b101, true}})
    {
        SCOPED_TRACE(c.version);
        AnimFixture fixture = MakeAnimFixture("run", 5, 2, 1);
        fixture.version = c.version;
        fixture.anims[0].facingMask = 0b101;
        // Events are in the file from version 3 on and are skipped; the next frame must still read right.
        fixture.anims[0].frames[0].events = {11, 12, 13};
        // Zeroed in the second frame, so a version that reads colours gives {0, 0, 0, 0}, which
        // cannot be mistaken for the white default of the older ones.
        std::copy_n(std::begin({0.0f, 0.0f, 0.0f, 0.0f}), 4, fixture.anims[0].frames[1].elements[0].mult);
        // The stored hash is 0, which is not the hash of the text. The lookup below uses lower
        // case and still finds "Run", since the name hash ignores case while the table keeps the
        // spelling.
        fixture.names = {{0, "Run"}};
        std::unique_ptr<AnimationFile> file = LoadAnim(fixture);
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(file->mAnims.size(), 1u);
        const Anim& anim = file->mAnims[0];
        EXPECT_EQ(anim.mFacingMask, c.expectedMask);
        ASSERT_EQ(anim.mFrameCount, 2u);
        const AnimElement& second = anim.mFrames[1].mElements[0];
        EXPECT_EQ(second.mSymbolFrame, 1u);
        EXPECT_EQ(second.mTransform[0], 0x3C00);
        EXPECT_EQ(Bytes(second.mMultColour), c.coloured ? (std::array<uint8_t, 4>{0, 0, 0, 0})
                                                         : (std::array<uint8_t, 4>{255, 255, 255, 255}));
        EXPECT_EQ(Bytes(second.mAddColour), c.coloured ? (std::array<uint8_t, 4>{0, 0, 0, 0})
                                                       : (std::array<uint8_t, 4>{0, 0, 0, 255}));
        // The stored hash of a name is not trusted: it is computed from the text.
        EXPECT_STREQ(mManager.FindSymbolName(HashString("run")), "Run");
    }
}

// Covers the whole build record at the current layout: name, materials, symbol frames, packed
// vertices and names, together with the state a fresh build is left in, with no collated offset
// and the manager's collation marked dirty.
TEST_F(AnimFileTest, BuildsKeepSymbolsFramesAndPackedVertices)
{
    BuildFixture fixture = MakeBuildFixture("Hero", 2);
    fixture.materials = {"a.tex", "b.tex"};
    // Frame number 10 with duration 5, centre (1, 2), size 6 by 8, drawing three vertices from 0.
    // It therefore answers for numbers 10 to 14, has its left edge at 1 - 3 = -2 and its top at 2
    // + 4 = 6, and its diagonal is the root of 36 + 64, which is 10.
    fixture.symbols[1].frames.push_back({10, 5, 1.0f, 2.0f, 6.0f, 8.0f, 0, 3, 0, 0});
    // Position, then u, v and the material index as a float. For u, 1.25 * 65535 rounds to 81919,
    // and dropping 65536 leaves 16383.
    fixture.vertices[0] = {-3.0f, 4.0f, 0.0f, 1.25f, 0.5f, 1.9f};
    fixture.vertices[1] = {0.0f, 0.0f, 0.0f, -0.5f, 1.0f, 0.0f};
    // Both texts hash alike because case is ignored, so they compete for one entry in the
    // manager's table. The stored values 1 and 2 play no part.
    fixture.names = {{1, "head"}, {2, "Head"}};

    std::unique_ptr<AnimationFile> file = LoadBuild(fixture);
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->mBuild, nullptr);
    const Build& build = *file->mBuild;
    EXPECT_EQ(build.GetName(), "Hero");
    EXPECT_EQ(build.GetNameHash(), HashBytes("Hero", 4, 0));
    EXPECT_EQ(build.mMaterials, (std::vector<std::string>{"a.tex", "b.tex"}));
    // Two symbols of six vertices each. The added frame reuses vertices already there, so it does
    // not raise the count.
    EXPECT_EQ(build.GetVertexCount(), 12u);
    EXPECT_EQ(build.GetCollatedOffset(), -1);
    EXPECT_TRUE(mManager.IsCollationDirty());

    const BuildVertex& v0 = build.GetVertices()[0];
    EXPECT_EQ(v0.x, -3.0f);
    EXPECT_EQ(v0.y, 4.0f);
    EXPECT_EQ(v0.u, 16383) << "1.25 keeps only the low 16 bits of its rounded value";
    EXPECT_EQ(v0.v, 32768);
    EXPECT_EQ(v0.atlas, 0);
    EXPECT_EQ(v0.material, 1) << "1.9 truncates toward zero";
    EXPECT_EQ(build.GetVertices()[1].u, uint16_t(-32768 & 0xFFFF));
    EXPECT_EQ(build.GetVertices()[1].v, 65535);
    EXPECT_EQ(build.GetPositions()[0], -3.0f);
    EXPECT_EQ(build.GetPositions()[1], 4.0f);

    const BuildFrame* late = build.FindSymbolFrame(101, 12);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->mFrameNumber, 10u);
    EXPECT_EQ(late->mVertexCount, 3u);
    EXPECT_EQ(late->mBounds.min.x, -2.0f);
    EXPECT_EQ(late->mBounds.max.y, 6.0f);
    EXPECT_FLOAT_EQ(late->mDiagonal, 10.0f);
    EXPECT_EQ(late->mLegacyA, 0xFFFFFFFFu) << "version 5 has no legacy fields";
    // Number 9 comes before the late frame starts and falls to frame 0, while 15 is the first
    // number past the late frame's end and finds nothing. Symbol 102 does not exist in the build.
    EXPECT_EQ(build.FindSymbolFrame(101, 9)->mFrameNumber, 0u);
    EXPECT_EQ(build.FindSymbolFrame(101, 15), nullptr);
    EXPECT_EQ(build.FindSymbolFrame(102, 0), nullptr);

    // The later text of a hash wins in the manager's table; the build lists both.
    EXPECT_EQ(build.mNames, (std::vector<std::string>{"head", "Head"}));
    EXPECT_STREQ(mManager.FindSymbolName(HashString("head")), "Head");
}

// Version 3 has no bounds of its own for a frame and gets a box of 50 to each side, while version
// 4 reads the fixture's box of 10 to each side. Both carry the two legacy fields that version 5
// reports as 0xFFFFFFFF.
TEST_F(AnimFileTest, OldBuildVersionsKeepTheirLegacyFieldsAndDefaultBounds)
{
    for (uint32_t version : {3u, 4u})
    {
        SCOPED_TRACE(version);
        BuildFixture fixture = MakeBuildFixture("old", 1);
        fixture.version = version;
        fixture.legacyCount = 2;
        std::unique_ptr<AnimationFile> file = LoadBuild(fixture);
        ASSERT_NE(file, nullptr);
        ASSERT_NE(file->mBuild, nullptr);
        const BuildFrame& frame = file->mBuild->mFrames[0];
        EXPECT_EQ(frame.mLegacyA, 7u);
        EXPECT_EQ(frame.mLegacyB, 9u);
        EXPECT_EQ(frame.mBounds.min.x, version == 3 ? -50.0f : -10.0f);
        EXPECT_EQ(frame.mBounds.max.y, version == 3 ? 50.0f : 10.0f);
        EXPECT_EQ(file->mBuild->GetVertexCount(), 6u) << "the legacy block after the vertices is skipped";
    }
    // Counted over both rounds of the loop. The line does not stop the load, as both rounds
    // produced a build.
    EXPECT_EQ(mLog.Count("Anim versions below 4 not supported anymore"), 2u);
}

// An absent file and a file with a foreign signature are not failures: Load still returns an
// object. The two differ for builds, as a missing build.bin leaves mBuild null and a foreign one
// leaves an empty build, so callers cannot take a non-null build to mean that it has vertices.
TEST_F(AnimFileTest, MissingOrForeignFilesLeaveTheFolderWithoutAnimationsOrBuild)
{
    mData.Write("empty/readme.txt", "nothing here");
    std::unique_ptr<AnimationFile> none = Load("empty");
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->mAnims.empty());
    EXPECT_EQ(none->mBuild, nullptr);
    EXPECT_EQ(none->mFolder, "DATA:empty");

    // Only the four signature bytes change; the rest stays a valid file, so nothing but the
    // signature can be what turns it away.
    const std::string foreignAnim = "ANIX" + WriteAnimFixture(MakeAnimFixture("a", 1, 1, 1)).substr(4);
    const std::string foreignBuild = "BILT" + WriteBuildFixture(MakeBuildFixture("b", 1)).substr(4);
    WriteFolder("foreign", &foreignAnim, &foreignBuild);
    std::unique_ptr<AnimationFile> foreign = Load("foreign");
    ASSERT_NE(foreign, nullptr);
    EXPECT_TRUE(foreign->mAnims.empty());
    ASSERT_NE(foreign->mBuild, nullptr) << "a build file of another kind leaves an empty build";
    EXPECT_EQ(foreign->mBuild->GetName(), "");
    EXPECT_EQ(foreign->mBuild->GetVertexCount(), 0u);
}

TEST_F(AnimFileTest, ShortVertexDataFailsTheLoad)
{
    // The file ends with 12 vertices of six floats, 24 bytes each, and a four-byte name count. The
    // first damaged copy loses that count and 30 bytes more, which takes the last vertex and part
    // of the one before it.
    std::string bytes = WriteBuildFixture(MakeBuildFixture("short", 2));
    // Cut inside the vertex list, and a count far beyond the file.
    const size_t vertexStart = bytes.size() - 4 - 12 * 24;
    for (const std::string& damaged : {bytes.substr(0, bytes.size() - 4 - 30), [&] {
             std::string huge = bytes;
             // Overwrites the vertex count, which sits right before the vertices, with 0x0FFFFFFF.
             // The loader must compare this with the bytes left before it trusts the count.
             huge.replace(vertexStart - 4, 4, "\xff\xff\xff\x0f", 4);
             return huge;
         }()})
    {
        // Both rounds use the same folder and expect the same text, so without a new mark the
        // second round would count the first one's line too.
        Mark();
        WriteFolder("short", nullptr, &damaged);
        EXPECT_EQ(Load("short"), nullptr);
        EXPECT_EQ(CountNew("AnimationFile::LoadFile Vertex data could not be read. DATA:short"), 1u);
    }
}

// Each case damages one of the two files and leaves the other intact, yet the whole folder must be
// refused, with a log line naming the damaged file and the reason. This is stricter than a build
// that is readable but cannot be drawn, which costs the folder only its build.
TEST_F(AnimFileTest, DamagedFilesFailTheLoadWithTheReason)
{
    AnimFixture anim = MakeAnimFixture("walk", 9, 3, 2);
    anim.names = {{5, "walk"}};
    const std::string animBytes = WriteAnimFixture(anim);
    const std::string buildBytes = WriteBuildFixture(MakeBuildFixture("walker", 2));

    struct Case
    {
        const char* what;
        bool inAnim;
        std::string bytes;
        const char* reason;
    };
    // Works on a copy and replaces four bytes by four, so every other offset in the file stays
    // valid.
    auto withU32 = [](std::string bytes, size_t at, uint32_t value) {
        std::string field;
        AppendFixtureU32(field, value);
        bytes.replace(at, 4, field);
        return bytes;
    };
    // The fixture holds three frames of two elements, so a frame total of 2 and an element total
    // of 5 are each one short. The records themselves are complete, and only the declared totals
    // can stop the loader from writing past arrays sized by them.
    AnimFixture tooFewFrames = anim;
    tooFewFrames.frameTotal = 2;
    AnimFixture tooFewElements = anim;
    tooFewElements.elementTotal = 5;
    BuildFixture tooFewSymbolFrames = MakeBuildFixture("walker", 2);
    tooFewSymbolFrames.frameTotal = 1;
    AnimFixture longName = anim;
    // One byte over the longest string accepted; StringsEndAtTheirFirstZeroByte loads one of 4095.
    longName.anims[0].name = std::string(4096, 'x');
    AnimFixture manyEvents = anim;
    manyEvents.anims[0].frames[0].events = {1};
    std::string manyEventsBytes = WriteAnimFixture(manyEvents);
    // The event count sits after the four bounds of the first frame.
    const size_t eventCountAt = 4 + 4 * 5 + (4 + 4) + 1 + 4 + 4 + 4 + 16;

    // The numeric offsets are header fields: in anim.bin the element total is at 8, the frame
    // total at 12 and the animation count at 20; in build.bin the symbol count is at 8. In the
    // second case, 16 is the size of the names block: a count, a hash, a length and the text
    // "walk". The file cut to half fails on the element total, since that is checked against the
    // bytes left before any element is read.
    const Case cases[] = {
        {"anim header cut", true, animBytes.substr(0, 10), "the file ends"},
        {"anim cut inside its last element", true, animBytes.substr(0, animBytes.size() - 16 - 30),
         "element: the file ends"},
        {"anim cut to half", true, animBytes.substr(0, animBytes.size() / 2), "element total"},
        {"anim names block cut", true, animBytes.substr(0, animBytes.size() - 2), "names block"},
        {"frames beyond the frame total", true, WriteAnimFixture(tooFewFrames), "left of the frame total"},
        {"elements beyond the element total", true, WriteAnimFixture(tooFewElements), "left of the element total"},
        {"an element total beyond the bytes", true, withU32(animBytes, 8, 0x40000000u), "element total"},
        {"a frame total beyond the bytes", true, withU32(animBytes, 12, 0x40000000u), "frame total"},
        {"an animation count beyond the bytes", true, withU32(animBytes, 20, 0xFFFFFFFFu), "animation count"},
        {"a string of 4096 bytes", true, WriteAnimFixture(longName), "a string of 4096 bytes"},
        {"an event count beyond the bytes", true, withU32(manyEventsBytes, eventCountAt, 0x7FFFFFFFu), "frame events"},
        {"build header cut", false, buildBytes.substr(0, 14), "the file ends"},
        {"symbol frames beyond the frame total", false, WriteBuildFixture(tooFewSymbolFrames), "frame total"},
        {"a symbol count beyond the bytes", false, withU32(buildBytes, 8, 0x20000000u), "symbol count"},
        {"build names block cut", false, buildBytes.substr(0, buildBytes.size() - 1), "names block"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Mark();
        const std::string folder = "damaged" + std::to_string(++mFolders);
        WriteFolder(folder, c.inAnim ? &c.bytes : &animBytes, c.inAnim ? &buildBytes : &c.bytes);
        EXPECT_EQ(Load(folder), nullptr);
        const std::string prefix =
            "AnimationFile::LoadFile DATA:" + folder + (c.inAnim ? "/anim.bin" : "/build.bin") + " is damaged: ";
        EXPECT_TRUE(LoggedContaining(prefix)) << NewText();
        EXPECT_TRUE(LoggedContaining(c.reason)) << NewText();
    }
}

// These builds are well formed as bytes, but drawing them would reach past their materials or
// vertices. The loader drops the build, leaves mBuild null and keeps the animations, so the load
// itself succeeds.
TEST_F(AnimFileTest, BuildsThatCannotBeDrawnAreRefusedAndTheAnimationsStay)
{
    const std::string animBytes = WriteAnimFixture(MakeAnimFixture("walk", 9, 1, 1));
    struct Case
    {
        const char* what;
        BuildFixture build;
        const char* reason;
    };
    BuildFixture fourMaterials = MakeBuildFixture("b", 1);
    fourMaterials.materials = {"1.tex", "2.tex", "3.tex", "4.tex"};
    BuildFixture indexBeyond = MakeBuildFixture("b", 1);
    indexBeyond.materials = {"1.tex", "2.tex", "3.tex"};
    // Indices run from 0 to 2 with three materials, so 3 is the first one out of range.
    indexBeyond.vertices[3].w = 3.0f;
    BuildFixture negativeIndex = MakeBuildFixture("b", 1);
    negativeIndex.vertices[2].w = -1.0f;
    BuildFixture notANumber = MakeBuildFixture("b", 1);
    notANumber.vertices[2].w = std::numeric_limits<float>::quiet_NaN();
    BuildFixture noMaterials = MakeBuildFixture("b", 1);
    noMaterials.materials.clear();
    BuildFixture rangeBeyond = MakeBuildFixture("b", 2);
    // Each symbol has six vertices, so a start at 8 ends at 14, two past the build's 12.
    rangeBeyond.symbols[1].frames[0].firstVertex = 8;
    BuildFixture rangeWraps = MakeBuildFixture("b", 1);
    // In 32 bits, 0xFFFFFFFE + 4 wraps to 2, which would pass a check against the six vertices.
    // The expected message shows the end as 4294967298, so the sum has to be made in a wider type.
    rangeWraps.symbols[0].frames[0].firstVertex = 0xFFFFFFFEu;
    rangeWraps.symbols[0].frames[0].vertexCount = 4;

    const Case cases[] = {
        {"four materials", fourMaterials, "4 materials"},
        {"a material index past the last", indexBeyond, "samples material 3 of 3"},
        {"a negative material index", negativeIndex, "samples material -1 of 1"},
        {"a material index that is no number", notANumber, "samples material"},
        {"vertices without materials", noMaterials, "of 0"},
        {"a frame past the vertices", rangeBeyond, "draws vertices 8 to 14 of 12"},
        {"a frame whose range wraps", rangeWraps, "draws vertices 4294967294 to 4294967298 of 6"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Mark();
        const std::string folder = "refused" + std::to_string(++mFolders);
        const std::string buildBytes = WriteBuildFixture(c.build);
        WriteFolder(folder, &animBytes, &buildBytes);
        std::unique_ptr<AnimationFile> file = Load(folder);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->mBuild, nullptr);
        EXPECT_EQ(file->mAnims.size(), 1u);
        EXPECT_TRUE(LoggedContaining("AnimationFile::LoadFile DATA:" + folder + "/build.bin is refused: ")) << NewText();
        EXPECT_TRUE(LoggedContaining(c.reason)) << NewText();
    }

    // A frame without vertices reads none, wherever it says they start.
    BuildFixture emptyFrame = MakeBuildFixture("b", 1);
    // The start is far out of range but the count is 0, so the range check must not refuse it.
    emptyFrame.symbols[0].frames.push_back({20, 1, 0, 0, 1, 1, 0xFFFFFFFFu, 0, 0, 0});
    std::unique_ptr<AnimationFile> file = LoadBuild(emptyFrame);
    ASSERT_NE(file, nullptr);
    EXPECT_NE(file->mBuild, nullptr);
}

// The duration divides by the rate, so zero, negative, infinite and NaN rates are turned away.
// Only the animation concerned is dropped, and the ones before and after it must load as if it had
// not been there.
TEST_F(AnimFileTest, AnimationsWithoutAUsableFrameRateAreLeftOut)
{
    AnimFixture fixture = MakeAnimFixture("first", 3, 2, 1);
    for (float rate : {0.0f, -30.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
    {
        AnimFixtureAnim bad = MakeAnimFixture("bad", 3, 2, 2).anims[0];
        bad.frameRate = rate;
        fixture.anims.push_back(bad);
    }
    fixture.anims.push_back(MakeAnimFixture("last", 3, 1, 3).anims[0]);
    fixture.anims.back().frameRate = 12.0f;

    std::unique_ptr<AnimationFile> file = LoadAnim(fixture);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->mAnims.size(), 2u);
    EXPECT_EQ(file->mAnimCount, 2u);
    EXPECT_EQ(file->mAnims[1].mName, "last");
    EXPECT_FLOAT_EQ(file->mAnims[1].mDuration, 1.0f / 12.0f);
    // The records the refused animations took are handed on to the next one.
    EXPECT_EQ(file->mAnims[1].mFrames, file->mFrames.data() + 2);
    EXPECT_EQ(file->mAnims[1].mFrames[0].mElements, file->mElements.data() + 2);
    EXPECT_EQ(file->mAnims[1].mFrames[0].mElementCount, 3u);
    EXPECT_EQ(mLog.Count("AnimationFile::LoadFile DATA:anim" + std::to_string(mFolders) +
                         ": animation bad has frame rate 0 and is left out"),
              1u);
    // No mark is set in this test, so the search covers the whole log.
    EXPECT_TRUE(LoggedContaining("animation bad has frame rate nan and is left out"));
}

TEST_F(AnimFileTest, StringsEndAtTheirFirstZeroByte)
{
    // The length 9 is passed explicitly, as a string built from the literal alone would stop at
    // the zero byte. The name ends at "jump", but all nine bytes must be consumed or the fields
    // after it would be read from "tail".
    AnimFixture fixture = MakeAnimFixture(std::string("jump\0tail", 9), 3, 1, 1);
    fixture.anims.push_back(MakeAnimFixture(std::string(4095, 'n'), 3, 1, 1).anims[0]);
    std::unique_ptr<AnimationFile> file = LoadAnim(fixture);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->mAnims.size(), 2u);
    EXPECT_EQ(file->mAnims[0].mName, "jump");
    EXPECT_EQ(file->mAnims[0].mFrames[0].mElements[0].mSymbol, 1000u) << "the whole count is consumed";
    EXPECT_EQ(file->mAnims[1].mName.size(), 4095u);
}

// All 12 vertices are off the plane, yet one line is expected, so a bad build cannot flood the
// log. The build is reported and still loads.
TEST_F(AnimFileTest, AVertexOffThePlaneIsReportedOncePerBuild)
{
    BuildFixture fixture = MakeBuildFixture("b", 2);
    for (BuildFixtureVertex& vertex : fixture.vertices)
        vertex.z = 1.0f;
    ASSERT_NE(LoadBuild(fixture), nullptr);
    size_t reports = 0;
    for (const std::string& line : mLog.Lines())
        reports += line.find("Assert failure 'inVerts[i].z == 0.0f'") != std::string::npos;
    EXPECT_EQ(reports, 1u);
}

// Checks the two packing helpers without any file. A colour channel is clamped, with NaN going to
// 0 and infinity to 255, whereas a texture coordinate is not clamped and wraps to its low 16 bits.
TEST(AnimPacking, ColourChannelsRoundAndClamp)
{
    struct Case
    {
        float channel;
        uint8_t byte;
    };
    for (const Case& c : {Case{0.0f, 0}, Case{1.0f, 255}, Case{0.5f, 128}, Case{0.499f, 127}, Case{-3.0f, 0},
                          Case{7.0f, 255}, Case{std::numeric_limits<float>::quiet_NaN(), 0},
                          Case{std::numeric_limits<float>::infinity(), 255}})
        EXPECT_EQ(PackColourChannel(c.channel), c.byte) << c.channel;
    // -0.25 * 65535 is -16383.75, which rounds to -16384 and wraps to 65536 - 16384 = 49152. A
    // value as large as 1e30 packs to 0.
    for (const auto& [value, packed] : std::initializer_list<std::pair<float, uint16_t>>{
             {0.0f, 0}, {1.0f, 65535}, {1.25f, 16383}, {-0.25f, 49152}, {1e30f, 0}})
        EXPECT_EQ(PackTexCoord(value), packed) << value;
}

} // namespace
