// Screenshot requests, the hand-over of captures and their delivery to the game, on the recording back end
// (which captures black frames of the back buffer's size) and with captures handed to the engine's callback.

#include "support/engine_fixture.h"
#include "game_hooks.h"
#include "jpeg_decode.h"
#include "render_test_support.h"
#include "zarn/bgfx_callback.h"
#include "zarn/screenshots.h"
#include "zarn/textures.h"

#include <chrono>
#include <thread>

namespace
{

using rendertest::CountLog;
using rendertest::DecodedJpeg;
using rendertest::DecodeJpeg;

// Captures enter through the engine's bgfx callback, from a rendered frame or straight from
// Capture(), and UpdateScreenshot() or Frame() passes them on to the game hook, whose list the
// tests read through Shots(). That list outlives a single test, so it is reset on both sides of
// each one.
class ScreenshotTest : public EngineTest
{
protected:
    // GoogleTest constructs the fixture before it calls SetUp(), so the callback is already chosen
    // when the base class starts the engine.
    ScreenshotTest() { mCallback = zarn::GetBgfxCallback(); }

    void SetUp() override
    {
        EngineTest::SetUp();
        // Frames are captured at the size of the back buffer, so 32 x 16 is what the first test
        // expects of both the texture and the JPEG.
        bgfx::reset(32, 16);
        hooktest::ResetHooks();
    }

    void TearDown() override
    {
        // The textures handed to the game are the test's to destroy. This comes before
        // ResetHooks(), which drops the ids, and before the engine goes down.
        for (const hooktest::Screenshot& shot : hooktest::Hooks().screenshots)
            zarn::DestroyTexture(shot.texture);
        hooktest::ResetHooks();
        EngineTest::TearDown();
    }

    // A 16 x 16 capture of one colour (B, G, R).
    static void Capture(uint8_t b, uint8_t g, uint8_t r)
    {
        // Four bytes a pixel: 16 * 16 * 4 = 1024 bytes in rows of 64, which is the pitch passed
        // below.
        std::vector<uint8_t> pixels(16 * 16 * 4);
        for (size_t i = 0; i < pixels.size(); i += 4)
        {
            pixels[i] = b;
            pixels[i + 1] = g;
            pixels[i + 2] = r;
            pixels[i + 3] = 255;
        }
        zarn::GetBgfxCallback()->screenShot("screenshot", 16, 16, 64, pixels.data(),
                                            static_cast<uint32_t>(pixels.size()), false);
    }

    static std::vector<hooktest::Screenshot>& Shots() { return hooktest::Hooks().screenshots; }
};

// Each case first asks for the opposite quality (100 before 10, 10 before 100), so it passes only
// if the later request decides.
TEST_F(ScreenshotTest, TheQualityOfTheLatestRequestEncodesTheNextScreenshot)
{
    struct Case
    {
        int32_t quality;
        bool finest; // every coefficient kept exactly
    };
    for (const Case c : {Case{10, false}, Case{100, true}})
    {
        SCOPED_TRACE(c.quality);
        hooktest::ResetHooks();
        zarntest::ClearCapturedLog();
        zarn::RequestScreenshot(c.quality == 10 ? 100 : 10);
        zarn::RequestScreenshot(c.quality);
        EXPECT_TRUE(zarninternal::IsScreenshotRequested());
        // One Frame() both takes the captures and delivers the result; no separate
        // UpdateScreenshot() is needed here.
        zarninternal::Frame();

        // Both requests were captured; one screenshot, the newer, reaches the game.
        ASSERT_EQ(Shots().size(), 1u) << zarntest::CapturedLogText();
        EXPECT_FALSE(zarninternal::IsScreenshotRequested());
        ASSERT_NE(Shots()[0].texture, zarn::INVALID_ID);
        ASSERT_NE(Shots()[0].jpeg, nullptr);
        EXPECT_EQ(CountLog("Screenshot taken. ID = " + std::to_string(Shots()[0].texture)), 1u);
        int32_t width = 0;
        int32_t height = 0;
        zarn::GetTextureSize(Shots()[0].texture, width, height);
        EXPECT_EQ(width, 32);
        EXPECT_EQ(height, 16);
        const DecodedJpeg jpeg = DecodeJpeg(*Shots()[0].jpeg);
        ASSERT_TRUE(jpeg.ok) << jpeg.error;
        EXPECT_EQ(jpeg.width, 32u);
        EXPECT_EQ(jpeg.height, 16u);
        // A quantisation divisor of 1 leaves its coefficient undivided. Quality 100 must give that
        // and quality 10 must not, which tells the two encodings apart.
        EXPECT_EQ(jpeg.luminanceTable[0] == 1, c.finest) << jpeg.luminanceTable[0];
        EXPECT_EQ(jpeg.At(3, 3)[0], 0);
        zarn::DestroyTexture(Shots()[0].texture);
        // TearDown() destroys the textures still listed, so the one destroyed above must leave the
        // list.
        Shots().clear();
    }
}

TEST_F(ScreenshotTest, OnlyTheNewerOfTwoCapturesIsDelivered)
{
    // Red goes in first and blue second, as the arguments are in B, G, R order.
    Capture(0, 0, 255);
    Capture(255, 0, 0);
    zarninternal::UpdateScreenshot();
    // The second update would deliver the red capture if it had been queued instead of replaced.
    zarninternal::UpdateScreenshot();
    ASSERT_EQ(Shots().size(), 1u);
    ASSERT_NE(Shots()[0].jpeg, nullptr);
    const DecodedJpeg jpeg = DecodeJpeg(*Shots()[0].jpeg);
    ASSERT_TRUE(jpeg.ok) << jpeg.error;
    // The decoded pixel is in R, G, B order, so blue means low first and high third. The bounds
    // leave room for the loss of JPEG.
    EXPECT_LT(jpeg.At(8, 8)[0], 30);
    EXPECT_GT(jpeg.At(8, 8)[2], 225);
}

TEST_F(ScreenshotTest, ARequestWithoutACaptureFailsOnceAfterOneSecond)
{
    // The graphics layer is not asked for a frame, so the capture never comes.
    const auto start = std::chrono::steady_clock::now();
    zarn::RequestScreenshot(90);
    // The five seconds only keep a failure that never arrives from hanging the test.
    while (Shots().empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
    {
        zarninternal::UpdateScreenshot();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(Shots().size(), 1u);
    EXPECT_GE(waited, std::chrono::milliseconds(1000));
    EXPECT_EQ(Shots()[0].texture, zarn::INVALID_ID);
    EXPECT_EQ(Shots()[0].jpeg, nullptr);
    EXPECT_FALSE(zarninternal::IsScreenshotRequested());
    // The failure has ended the request, so another update must not report it again.
    zarninternal::UpdateScreenshot();
    EXPECT_EQ(Shots().size(), 1u);
    // A capture that comes late is still delivered.
    Capture(0, 255, 0);
    zarninternal::UpdateScreenshot();
    ASSERT_EQ(Shots().size(), 2u);
    EXPECT_NE(Shots()[1].texture, zarn::INVALID_ID);
}

// One capture that cannot be encoded. The size is kept apart from pitch and height so that a case
// can hand over fewer bytes than its rows need.
struct BadCapture
{
    const char* name;
    uint32_t width;
    uint32_t height;
    uint32_t pitch;
    uint32_t size;
    const char* line; // what is logged about it
};

TEST_F(ScreenshotTest, CapturesThatCannotBeEncodedReachTheGameAsFailures)
{
    // A 16 pixel row needs 16 * 4 = 64 bytes and the whole image 1024. The third case is one byte
    // short of that, and the last has enough bytes but a pitch of only 32.
    const BadCapture cases[] = {
        {"no pixels", 0, 16, 0, 64, "Empty JPEG image"},
        {"wider than JPEG allows", 70000, 1, 280000, 280000, "Maximum supported image dimension is 65500 pixels"},
        {"shorter than its rows", 16, 16, 64, 64 * 16 - 1, "Cannot write a JPEG of 16x16 from 1023 bytes"},
        {"rows narrower than the width", 16, 16, 32, 64 * 16, "Cannot write a JPEG of 16x16 from 1024 bytes"},
    };
    for (const BadCapture& c : cases)
    {
        SCOPED_TRACE(c.name);
        hooktest::ResetHooks();
        zarntest::ClearCapturedLog();
        zarn::RequestScreenshot(90);
        // The buffer really has the stated number of bytes, also where that number does not fit
        // the dimensions.
        std::vector<uint8_t> pixels(c.size, 0x80);
        zarn::GetBgfxCallback()->screenShot("screenshot", c.width, c.height, c.pitch, pixels.data(), c.size, false);
        zarninternal::UpdateScreenshot();
        ASSERT_EQ(Shots().size(), 1u);
        EXPECT_EQ(Shots()[0].texture, zarn::INVALID_ID);
        EXPECT_EQ(Shots()[0].jpeg, nullptr);
        EXPECT_FALSE(zarninternal::IsScreenshotRequested());
        EXPECT_EQ(CountLog(c.line), 1u) << zarntest::CapturedLogText();
        // The invalid id is logged as -1, and the line break in the pattern makes sure the number
        // ends there.
        EXPECT_EQ(CountLog("Screenshot taken. ID = -1\n"), 1u);
    }
}

} // namespace
