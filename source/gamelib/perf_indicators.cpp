#include "gamelib/perf_indicators.h"

namespace
{

constexpr PerfColour kRed = MakePerfColour(255, 0, 0);
constexpr PerfColour kBlue = MakePerfColour(0, 0, 255);
constexpr PerfColour kViolet = MakePerfColour(238, 130, 238);
constexpr PerfColour kGreen = MakePerfColour(0, 128, 0);
constexpr PerfColour kCyan = MakePerfColour(0, 255, 255);
constexpr PerfColour kPurple = MakePerfColour(128, 0, 128);
constexpr PerfColour kWhite = MakePerfColour(255, 255, 255);
constexpr PerfColour kYellow = MakePerfColour(255, 255, 0);
constexpr PerfColour kGrey = MakePerfColour(128, 128, 128);
constexpr int32_t kPingMode = 3;

struct IndicatorRow
{
    const char* name;
    PerfColour colour;
    int32_t mode;
};

constexpr IndicatorRow kIndicators[15] = {
    {"simtime", kRed, PerfIndicator::kDefaultMode},
    {"LuaTime", kBlue, PerfIndicator::kDefaultMode},
    {"PhysicsTime", kViolet, PerfIndicator::kDefaultMode},
    {"RenderTime", kGreen, PerfIndicator::kDefaultMode},
    {"FPSAvg", kCyan, PerfIndicator::kDefaultMode},
    {"LUAAvg", kBlue, PerfIndicator::kDefaultMode},
    {"SimAvg", kRed, PerfIndicator::kDefaultMode},
    {"PhysicsAvg", kViolet, PerfIndicator::kDefaultMode},
    {"RenderAvg", kGreen, PerfIndicator::kDefaultMode},
    {"Pushed", kRed, PerfIndicator::kDefaultMode},
    {"Sent", kBlue, PerfIndicator::kDefaultMode},
    {"Resent", kGreen, PerfIndicator::kDefaultMode},
    {"Processed", kPurple, PerfIndicator::kDefaultMode},
    {"ActualSent", kCyan, PerfIndicator::kDefaultMode},
    {"Ping", kRed, kPingMode},
};

struct GraphRow
{
    float x;
    float y;
    PerfGraph::ReferenceLines lines[2];
    // Names from the indicator table; null ends the list.
    const char* indicators[6];
};

constexpr GraphRow kGraphs[4] = {
    {0.05f,
     0.05f,
     {{0, 50, 2, 0, kWhite}, {0, 50, 16.66f, 0, kYellow}},
     {"SimAvg", "LUAAvg", "PhysicsAvg", "RenderAvg", "FPSAvg", nullptr}},
    {0.55f,
     0.05f,
     {{0, 50, 2, 0, kWhite}, {0, 50, 16.66f, 0, kYellow}},
     {"simtime", "LuaTime", "PhysicsTime", "RenderTime", "FPSAvg", nullptr}},
    {0.05f,
     0.55f,
     {{0, 102400, 5120, 0, kWhite}, {0, 102400, 25600, 0, kYellow}},
     {"Pushed", "Sent", "Resent", "Processed", "ActualSent", nullptr}},
    {0.55f, 0.55f, {{0, 500, 100, 0, kWhite}, {0, 500, 100, 50, kGrey}}, {"Ping", nullptr}},
};

constexpr float kGraphSize = 0.4f;

} // namespace

PerfIndicator::PerfIndicator(cGame* game, const char* name, PerfColour colour, int32_t mode)
    : mGame(game), mName(name != nullptr ? name : ""), mColour(colour), mMode(mode)
{
    (void)mSamples;
    (void)mValue;
    (void)mSecondValue;
}

void PerfGraph::SetPlacement(float x, float y, float width, float height)
{
    mX = x;
    mY = y;
    mWidth = width;
    mHeight = height;
}

void CreatePerfIndicators(cGame* game, PerfIndicator* (&indicators)[15], PerfGraph* (&graphs)[4])
{
    for (int i = 0; i < 15; ++i)
        indicators[i] = new PerfIndicator(game, kIndicators[i].name, kIndicators[i].colour, kIndicators[i].mode);
    for (int g = 0; g < 4; ++g)
    {
        const GraphRow& row = kGraphs[g];
        auto* graph = new PerfGraph(game);
        graph->SetPlacement(row.x, row.y, kGraphSize, kGraphSize);
        for (const PerfGraph::ReferenceLines& lines : row.lines)
            graph->AddReferenceLines(lines);
        for (const char* const* name = row.indicators; *name != nullptr; ++name)
            for (PerfIndicator* indicator : indicators)
                if (indicator->GetName() == *name)
                    graph->AddIndicator(indicator);
        graphs[g] = graph;
    }
}
