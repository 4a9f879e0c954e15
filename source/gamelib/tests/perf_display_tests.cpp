// The performance display: moving averages, the timing text, the ticks-per-second figure and the frame-time
// record each rendered frame leaves in the statistics.

#include "game_test_support.h"

#include "gamelib/perf_average.h"
#include "gamelib/perf_indicators.h"
#include "gamelib/perf_text.h"
#include "systemlib/perf_stats.h"

#include <cstring>
#include <string>
#include <vector>

namespace gametest
{
namespace
{

// Covers both phases of the average: until the window is full the sum is divided by the samples
// seen so far, as in (10 + 20) / 2 = 15, and after that only the newest 120 samples count.
TEST(PerfAverageTest, ExactMeanWhileFillingThenMovingMean)
{
    const struct
    {
        const char* what;
        std::vector<float> samples;
        float average;
    } cases[] = {
        {"one sample", {10}, 10},
        {"two samples", {10, 20}, 15},
        {"the window full of 10 and one 130 more",
         []
         {
             // With 122 samples the two oldest tens are out of the window, so 119 tens and the 130
             // remain: 1320 / 120 = 11.
             std::vector<float> samples(121, 10.0f);
             samples.push_back(130.0f);
             return samples;
         }(),
         11},
        {"an old sample leaves the window",
         []
         {
             // The 1000 is the 121st newest sample. A window one sample longer would still hold it
             // and give about 12.2 instead of 4.
             std::vector<float> samples(1, 1000.0f);
             samples.insert(samples.end(), 120, 4.0f);
             return samples;
         }(),
         4},
    };
    for (const auto& c : cases)
    {
        PerfAverage average;
        for (float sample : c.samples)
            average.AddSample(sample);
        EXPECT_NEAR(average.GetAverage(), c.average, 1e-3f) << c.what;
    }
}

TEST(PerfTextTest, TimingTextLaysOutEveryFigure)
{
    PerfTimings t;
    t.fpsAverage = 59.5f;
    t.fpsRaw = 60.0f;
    t.tick = 1234;
    t.ticksLastSecond = 60;
    t.update = 1.25f;
    t.updateAverage = 1.5f;
    t.physics = 0.5f;
    t.physicsAverage = 0.25f;
    // The float nearest to 12.345 lies slightly above it, which is why the text rounds up to
    // 12.35.
    t.lua = 12.345f;
    t.luaAverage = 10.0f;
    t.render = 3.0f;
    t.renderAverage = 2.5f;
    t.swap = 0.0f;
    // Three digits before the point: the zero padding is a minimum width, so 100.50 is printed
    // whole and its column simply grows.
    t.swapAverage = 100.5f;
    char text[cGame::kPerfTextSize];
    FormatPerfText(text, sizeof(text), t);
    EXPECT_STREQ(text, "FPS: 59.50 (Raw: 60.00)\nSimTick: 1234 (60)\n01.25 (01.50) - Update\n00.50 (00.25) - Phys  \n"
                       "12.35 (10.00) - Lua   \n03.00 (02.50) - Render\n00.00 (100.50) - Swap  \nTexMem 0.00 (0.00)");

    // Figures too wide for the buffer are cut, never written past it.
    t.fpsAverage = 1e30f;
    t.fpsRaw = 1e30f;
    // At two decimals 1e30f takes 34 characters. With "FPS: " before it that makes 39, so the
    // first figure alone fills this buffer up to its terminator.
    char small[40];
    FormatPerfText(small, sizeof(small), t);
    EXPECT_EQ(std::string(small).size(), sizeof(small) - 1);
}

TEST(PerfTextTest, TicksPerSecondChangesOnlyAfterASecond)
{
    TicksPerSecondCounter counter;
    const struct
    {
        // The figure is the tick difference since the last restart, not divided by the elapsed
        // time: 125 - 61 = 64, although 1.5 s went by. Exactly 1.0 s does not yet count as more
        // than a second.
        uint32_t tick;
        double elapsed;
        int32_t figure;
        bool restart;
    } steps[] = {
        {30, 0.5, 0, false}, {60, 1.0, 0, false}, {61, 1.01, 61, true}, {100, 0.7, 61, false}, {125, 1.5, 64, true},
    };
    for (const auto& step : steps)
    {
        // Starts as the opposite of the expected answer, so a Sample that left the flag unwritten
        // would fail the step.
        bool restart = !step.restart;
        EXPECT_EQ(counter.Sample(step.tick, step.elapsed, restart), step.figure) << step.tick;
        EXPECT_EQ(restart, step.restart) << step.tick;
    }
}

TEST(PerfIndicatorTest, GraphsGroupTheirIndicatorsInOrder)
{
    // Fifteen indicators fill sixteen places, because FPSAvg stands in both of the first two
    // graphs.
    PerfIndicator* indicators[15] = {};
    PerfGraph* graphs[4] = {};
    CreatePerfIndicators(nullptr, indicators, graphs);
    const std::vector<std::vector<std::string>> expected = {
        {"SimAvg", "LUAAvg", "PhysicsAvg", "RenderAvg", "FPSAvg"},
        {"simtime", "LuaTime", "PhysicsTime", "RenderTime", "FPSAvg"},
        {"Pushed", "Sent", "Resent", "Processed", "ActualSent"},
        {"Ping"},
    };
    for (int g = 0; g < 4; ++g)
    {
        std::vector<std::string> names;
        for (const PerfIndicator* indicator : graphs[g]->GetIndicators())
            names.push_back(indicator->GetName());
        EXPECT_EQ(names, expected[g]) << "graph " << g;
        EXPECT_EQ(graphs[g]->GetReferenceLines().size(), 2u);
        EXPECT_FLOAT_EQ(graphs[g]->GetWidth(), 0.4f);
    }
    EXPECT_EQ(graphs[3]->GetIndicators()[0]->GetMode(), 3);
    EXPECT_EQ(graphs[3]->GetReferenceLines()[1].colour, MakePerfColour(128, 128, 128));
    // The test frees the indicators through their own array. Going through the graphs would reach
    // the shared FPSAvg twice.
    for (PerfIndicator* indicator : indicators)
        delete indicator;
    for (PerfGraph* graph : graphs)
        delete graph;
}

TEST_F(GameTest, EveryRenderedFrameUpdatesTheDisplayAndRecordsItsTimes)
{
    TestGame& game = StartGame();
    ASSERT_NE(game.GetPerfIndicator(14), nullptr);
    EXPECT_EQ(game.GetPerfIndicator(14)->GetName(), "Ping");
    // Four graphs have the indices 0 to 3, so one past the end must answer null.
    EXPECT_EQ(game.GetPerfGraph(4), nullptr);

    const PerfAverage& fps = PerfAverages::FramesPerSecond();
    ASSERT_TRUE(Frame(0.02f));
    // Compared with itself later instead of with 50, since samples of earlier games may be in the
    // mean.
    const float afterOne = fps.GetAverage();
    const std::string text = game.GetPerfText();
    EXPECT_EQ(text.rfind("FPS: ", 0), 0u) << text;
    EXPECT_NE(text.find("(Raw: 50.00)"), std::string::npos) << text;
    EXPECT_NE(text.find("\nTexMem 0.00 (0.00)"), std::string::npos) << text;

    // A frame of no time adds no rate.
    game.UpdatePerfDisplay(0.0f);
    // A rate of 1 / 0 would put infinity into the mean; an unchanged value shows that no sample
    // was added.
    EXPECT_FLOAT_EQ(fps.GetAverage(), afterOne);
    EXPECT_FLOAT_EQ(game.GetFPS(), afterOne);

    ASSERT_TRUE(game.SavePerfStats());
    const std::string file = zarntest::ReadFile(mRoot.Path() / "log" / "quorlan.perfstats");
    ASSERT_GE(file.size(), 4u);
    EXPECT_EQ(file.substr(0, 4), "PERF");
    // Two frames in the frame-time block, each its timestamp and six halves.
    const size_t block = file.find("BLCKFRTM");
    ASSERT_NE(block, std::string::npos);
    uint64_t payload = 0;
    // The payload's length is a 64-bit number 12 bytes after the start of the tag. It is copied
    // out because nothing aligns it within the string.
    std::memcpy(&payload, file.data() + block + 12, sizeof(payload));
    // Two records of 20 bytes make 40: the frame of no time adds no rate but still leaves its
    // record.
    EXPECT_EQ(payload, 2u * (8u + 6u * 2u));
}

// The draw's time covers the scripts' Render: a Render busy for 20 ms gives a render time of at least that.
TEST_F(GameTest, TheRenderTimeMeasuresTheFramesDraw)
{
    // Written before the game starts, so that its scripts load this Render. The loop spins on the
    // wall clock to make the draw's least duration known.
    WriteScript(std::string(kCountingScript) +
                "function Render() local start = walltime() while walltime() - start < 0.02 do end end");
    TestGame& game = StartGame();
    ASSERT_TRUE(Frame(0.02f));
    // The averages belong to the process, so earlier games' frames are in them too.
    EXPECT_GE(game.GetLastRenderTime(), 0.019f);
    // The exact figures depend on the machine, so the text is only required not to show both as
    // zero.
    const std::string text = game.GetPerfText();
    EXPECT_EQ(text.find("00.00 (00.00) - Render"), std::string::npos) << text;
}

} // namespace
} // namespace gametest
