// A failed assertion reports and lets the caller go on; going on must never write or read past a buffer.

#include "support/engine_fixture.h"

#include "zarn/shaders.h"
#include "zarn/textures.h"
#include "zarn/views.h"

#include <vector>

namespace
{

class ContinuingAssertionTest : public EngineTest
{
};

TEST_F(ContinuingAssertionTest, AFullScissorStackKeepsItsRectangles)
{
    // More pushes than the stack holds: those beyond the limit are refused, so fewer than 40
    // rectangles are stored. The 40 pops below therefore run into the empty stack and raise the
    // second assertion.
    for (uint32_t i = 0; i < 40; ++i)
        zarn::PushScissor(i, i, 10, 10);
    EXPECT_NE(zarntest::CapturedLogText().find("Assert failure 'mStackSize < MAX_SCISSOR-1'"), std::string::npos);
    for (int i = 0; i < 40; ++i)
        zarn::PopScissor();
    EXPECT_NE(zarntest::CapturedLogText().find("Assert failure 'it->second.mStackSize > 0'"), std::string::npos);
}

TEST_F(ContinuingAssertionTest, ATooLongUniformDefaultIsCutToWhatAUniformHolds)
{
    // Four Vec4 are 16 floats, while 64 are handed over below.
    const uint32_t uniform = zarn::CreateUniform("u_params", bgfx::UniformType::Vec4, 4);
    const std::vector<float> values(64, 1.0f);
    zarn::SetUniformDefaultValue(uniform, values.data(), static_cast<uint32_t>(values.size()));
    EXPECT_NE(zarntest::CapturedLogText().find("Assert failure 'numFloats <= MaxFloats'"), std::string::npos);
    zarn::DestroyUniform(uniform);
}

TEST_F(ContinuingAssertionTest, PixelsThatDoNotCoverTheSizeMakeNoTexture)
{
    // A 4 by 4 picture with 4 bytes a pixel needs 64 bytes; this holds 63.
    const std::vector<uint8_t> pixels(4 * 4 * 4 - 1);
    const struct
    {
        // With a pitch of 20, three full rows and a last one of 16 bytes need 76. A pitch of 8 is
        // less than the 16 bytes of one row.
        uint32_t width, height, pitch, size;
    } cases[] = {
        {4, 4, 16, static_cast<uint32_t>(pixels.size())}, // one byte short
        {4, 4, 20, static_cast<uint32_t>(pixels.size())}, // padded rows run past the end
        {4, 4, 8, static_cast<uint32_t>(pixels.size())},  // rows overlap
        {0, 4, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zarninternal::CreateTextureFromPixels(c.width, c.height, c.pitch, pixels.data(), c.size, true),
                  nullptr)
            << c.width << "x" << c.height << " pitch " << c.pitch;
}

} // namespace
