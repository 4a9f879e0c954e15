// Shader constants: the 24 built-in ones every frame starts with, value stacks and their pool, and the pushes
// that would read or write outside what was declared.

#include "renderer_fixture.h"
#include "renderlib/shader_constant_set.h"
#include "util/string_hash.h"

#include "mathlib/matrix4.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using renderertest::TestRenderer;
using systemlibtest::MainLogCapture;
using testing::ElementsAre;
using testing::ElementsAreArray;

// Returns a copy of the constant's current value, so later pushes and pops cannot change what a
// test holds. A null result from the set becomes an empty vector.
std::vector<float> Top(const ShaderConstantSet& set, const char* name)
{
    uint32_t count = 0;
    const float* values = set.Find(HashString(name), count);
    return values != nullptr ? std::vector<float>(values, values + count) : std::vector<float>();
}

// The closing quote is part of the prefix, so the asserted expression must match in full, and
// rewording an assertion breaks these tests. Counts add up over the whole test.
size_t Reports(const MainLogCapture& log, const std::string& expression)
{
    size_t count = 0;
    for (const std::string& line : log.Lines())
        if (line.rfind("Assert failure '" + expression + "'", 0) == 0)
            ++count;
    return count;
}

// Opens a frame before each test and closes it afterwards. No GPU layer is started, since the
// constants live in the renderer alone.
class ShaderConstantsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        mRenderer.InitializeOffMainThread();
        mRenderer.BeginFrame();
        mConstants = mRenderer.GetShaderConstantSet();
        ASSERT_NE(mConstants, nullptr);
    }
    // Ends the frame that is open at that point, so a test that ends one itself has to begin
    // another.
    void TearDown() override { mRenderer.EndFrame(); }

    // Declared first so that it is destroyed last and still captures what the renderer logs while
    // shutting down.
    MainLogCapture mLog;
    TestRenderer mRenderer;
    ShaderConstantSet* mConstants = nullptr;
};

TEST_F(ShaderConstantsTest, EveryFrameStartsWithTheBuiltInConstants)
{
    EXPECT_EQ(mConstants->GetCount(), 24u);
    // The built-in values together occupy the first 179 floats of the pool, so the first push of a
    // frame lands at 179.
    EXPECT_EQ(mConstants->GetFreeConstantIdx(), 179u);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_THAT(Top(*mConstants, "matrixw"), ElementsAreArray(identity));
    EXPECT_THAT(Top(*mConstants, "scene_fade"), ElementsAre(1, 1, 1, 0));
    EXPECT_THAT(Top(*mConstants, "color_vec"), ElementsAre(0, 0, 0));
    EXPECT_THAT(Top(*mConstants, "uv_params"), ElementsAre(1, 1, 1, 1));
    // Positions are part of the contract, because pushes may address a constant by number: the
    // tests use 5 for matrixw, 8 for params and 13 for screen_params.
    EXPECT_EQ(mConstants->FindIndex(HashString("matrixw")), 5);
    EXPECT_EQ(mConstants->FindIndex(HashString("uv_params")), 23);
    EXPECT_FALSE(mRenderer.GetColorWrite()) << "frame code switches colour writes on before it draws";

    // Whatever a frame pushed is gone at the next.
    const float value[4] = {5, 6, 7, 8};
    // The first push adds a new name and the second covers a built-in value, so the next frame has
    // to undo both kinds of change.
    mRenderer.PushNamedShaderConstant(HashString("frame_only"), 4, value);
    mRenderer.PushShaderConstant(8, 4, value);
    mRenderer.EndFrame();
    mRenderer.BeginFrame();
    EXPECT_EQ(mConstants->GetCount(), 24u);
    EXPECT_EQ(mConstants->FindIndex(HashString("frame_only")), -1);
    EXPECT_THAT(Top(*mConstants, "params"), ElementsAre(0, 0, 0, 0));
    EXPECT_EQ(mConstants->GetFreeConstantIdx(), 179u);
}

TEST_F(ShaderConstantsTest, PushesAreRefusedWhenTheyWouldReadOrWriteOutsideTheirConstant)
{
    const float three[3] = {1, 2, 3};
    // Constant 8 was declared with four floats. The refusal has to come before anything is copied,
    // so the value and the pool stay as they were.
    mRenderer.PushShaderConstant(8, 3, three);
    EXPECT_EQ(Reports(mLog, "num_floats == data_vec_info.mNumFloats"), 1u);
    EXPECT_THAT(Top(*mConstants, "params"), ElementsAre(0, 0, 0, 0));
    EXPECT_EQ(mConstants->GetFreeConstantIdx(), 179u);

    // Eight values at most on one stack.
    const float four[4] = {1, 2, 3, 4};
    // The built-in value already takes one of the eight places, so seven pushes succeed and the
    // eighth is reported. The pool grows by 7 * 4 = 28 floats to 207.
    for (int i = 0; i < 8; ++i)
        mRenderer.PushShaderConstant(8, 4, four);
    EXPECT_EQ(Reports(mLog, "mFreeIndex < MaxNumElements"), 1u) << "the built-in value is one of the eight";
    EXPECT_EQ(mConstants->GetFreeConstantIdx(), 179u + 7 * 4);

    // The pool holds 8192 floats; a push that does not fit takes nothing, however large its count.
    std::vector<float> large(8192 - 179 - 28, 1.0f);
    // 8192 - 179 - 28 = 7985 floats fill the pool to the last one: 207 + 7985 = 8192 is still
    // allowed.
    mRenderer.PushNamedShaderConstant(HashString("fills"), uint32_t(large.size()), large.data());
    EXPECT_EQ(mConstants->GetFreeConstantIdx(), 8192u);
    mRenderer.PushNamedShaderConstant(HashString("overflows"), 4, four);
    // In 32 bits 8192 + 0xFFFFFFF0 wraps round to 8176, which would look as if it fitted. The
    // check must not be fooled by that, since the source holds just four floats.
    mRenderer.PushNamedShaderConstant(HashString("wraps"), 0xFFFFFFF0u, four);
    EXPECT_EQ(Reports(mLog, "mFreeConstantIdx + num_floats <= MAX_NUM_FLOATS"), 2u);
    EXPECT_EQ(mConstants->FindIndex(HashString("overflows")), -1);

    mRenderer.PopNamedShaderConstant(HashString("never pushed"));
    EXPECT_EQ(Reports(mLog, "i != mIndexMap.end()"), 1u);
    mRenderer.PopShaderConstant(99);
    EXPECT_EQ(Reports(mLog, "index < mConstants.size()"), 1u);
    // The first pop empties the stack but keeps the name, so the second is reported as an empty
    // stack and not as an unknown name.
    mRenderer.PopNamedShaderConstant(HashString("fills"));
    mRenderer.PopNamedShaderConstant(HashString("fills"));
    EXPECT_EQ(Reports(mLog, "mFreeIndex > 0"), 1u);
}

// The pool gives floats back only when the popped value lies at its end. Other values leave a gap
// that stays until the next frame resets the pool.
TEST_F(ShaderConstantsTest, PoppedFloatsReturnOnlyFromTheEndOfThePool)
{
    const float a[4] = {1, 1, 1, 1};
    const float b[4] = {2, 2, 2, 2};
    const uint32_t start = mConstants->GetFreeConstantIdx();
    mRenderer.PushShaderConstant(8, 4, a);
    mRenderer.PushShaderConstant(8, 4, b);
    EXPECT_THAT(Top(*mConstants, "params"), ElementsAre(2, 2, 2, 2));
    mRenderer.PopShaderConstant(8);
    EXPECT_THAT(Top(*mConstants, "params"), ElementsAre(1, 1, 1, 1));
    mRenderer.PopShaderConstant(8);
    EXPECT_EQ(mConstants->GetFreeConstantIdx(), start);
    EXPECT_THAT(Top(*mConstants, "params"), ElementsAre(0, 0, 0, 0));

    // X's floats sit below Y's, so popping X cannot give them back before the next frame.
    mRenderer.PushShaderConstant(8, 4, a);
    mRenderer.PushShaderConstant(13, 4, b);
    mRenderer.PopShaderConstant(8);
    // Both pushes still count, 4 + 4 floats, although one was popped. Moving the end back would
    // let the next push overwrite the value of screen_params.
    EXPECT_EQ(mConstants->GetFreeConstantIdx(), start + 8);
    EXPECT_THAT(Top(*mConstants, "screen_params"), ElementsAre(2, 2, 2, 2));
}

TEST_F(ShaderConstantsTest, MatricesArePushedTransposedAndEachPushTakesTheNextSerial)
{
    zarn::Matrix4 translation;
    zarn::Matrix4::MakeTranslationXYZ(translation, 3, 4, 5);
    const uint32_t before = mRenderer.GetConstantsSerial();
    // The push returns the serial it was given. Pushes by index and by name draw from one counter,
    // so the named push below gets the number after this one.
    EXPECT_EQ(mRenderer.PushShaderConstantMatrix(5, translation), before + 1);
    const std::vector<float> top = Top(*mConstants, "matrixw");
    ASSERT_EQ(top.size(), 16u);
    // Once transposed, the translation 3, 4, 5 sits in floats 12 to 14, followed by the 1 of the
    // corner.
    EXPECT_THAT(std::vector<float>(top.begin() + 12, top.end()), ElementsAre(3, 4, 5, 1));
    EXPECT_EQ(mRenderer.PushNamedShaderConstantMatrix(HashString("my_matrix"), translation), before + 2);
    EXPECT_EQ(Top(*mConstants, "my_matrix"), top);
    mRenderer.PopShaderConstant(5);
}

TEST(ShaderConstantSetSerials, PushesCarryingOneSerialShareTheirFloats)
{
    MainLogCapture log;
    ShaderConstantSet set;
    const float a[4] = {1, 2, 3, 4};
    const float b[4] = {9, 9, 9, 9};
    const uint32_t start = set.GetFreeConstantIdx();
    EXPECT_TRUE(set.Push(8, 4, a, 7));
    // The serial 7 matches the value below, so the data in b is never copied and a stays visible.
    // A caller must therefore not reuse a serial for different contents.
    EXPECT_TRUE(set.Push(8, 4, b, 7));
    EXPECT_EQ(set.GetFreeConstantIdx(), start + 4) << "the second push shares the first one's copy";
    EXPECT_THAT(Top(set, "params"), ElementsAre(1, 2, 3, 4));
    set.Pop(8);
    EXPECT_EQ(set.GetFreeConstantIdx(), start + 4) << "the shared copy still belongs to the value below";
    set.Pop(8);
    EXPECT_EQ(set.GetFreeConstantIdx(), start);
}

// A draw keeps the index it found for a name while the layout serial stands, so the serial must move with
// every change of the name index and with nothing else, and never repeat in another set.
TEST(ShaderConstantSetLayout, TheSerialMovesWithTheNameIndexOnly)
{
    MainLogCapture log;
    ShaderConstantSet set;
    const float a[4] = {1, 2, 3, 4};
    const uint32_t start = set.GetLayoutSerial();
    EXPECT_TRUE(set.Push(8, 4, a, 1));
    // A name from the built-in set, so pushing it finds an existing entry and leaves the name
    // index alone.
    EXPECT_TRUE(set.PushNamed(HashString("tint_mult"), 4, a, 2));
    set.Pop(8);
    set.PopNamed(HashString("tint_mult"));
    EXPECT_EQ(set.GetLayoutSerial(), start) << "values come and go on known constants";

    EXPECT_EQ(set.FindIndex(HashString("fresh_params")), -1);
    // An unknown name is added to the index, which is a layout change: a cached "not found" for it
    // is now out of date.
    EXPECT_TRUE(set.PushNamed(HashString("fresh_params"), 4, a, 3));
    const uint32_t withFresh = set.GetLayoutSerial();
    EXPECT_NE(withFresh, start);
    const int32_t index = set.FindIndex(HashString("fresh_params"));
    uint32_t count = 0;
    ASSERT_NE(set.FindAt(index, count), nullptr);
    EXPECT_EQ(count, 4u);
    set.PopNamed(HashString("fresh_params"));
    // The popped name keeps its index, so a cached index can meet an empty stack and has to get
    // null from it.
    EXPECT_EQ(set.FindAt(index, count), nullptr) << "an empty stack has no top";
    // FindIndex returns -1 for an unknown name, so that result can be passed straight on. The next
    // line tries the other edge, one past the last constant.
    EXPECT_EQ(set.FindAt(-1, count), nullptr);
    EXPECT_EQ(set.FindAt(int32_t(set.GetCount()), count), nullptr);

    set.Reset();
    // Reset restores the starting layout, yet the serial must not return to its starting value, or
    // an index cached under an older serial could be taken as current.
    EXPECT_NE(set.GetLayoutSerial(), withFresh);
    EXPECT_NE(set.GetLayoutSerial(), start);
    ShaderConstantSet other;
    EXPECT_NE(other.GetLayoutSerial(), set.GetLayoutSerial()) << "both hold the built-in layout";
}

} // namespace
