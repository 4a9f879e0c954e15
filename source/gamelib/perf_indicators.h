#pragma once
// The named performance indicators and the graphs that group them, as the game object makes them at
// construction. Nothing samples or draws them yet; they fix the names, colours and layout.

#include <cstdint>
#include <string>
#include <vector>

class cGame;

// 0xRRGGBBAA.
using PerfColour = uint32_t;

constexpr PerfColour MakePerfColour(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    return (uint32_t(r) << 24) | (uint32_t(g) << 16) | (uint32_t(b) << 8) | uint32_t(a);
}

class PerfIndicator
{
public:
    static constexpr int32_t kSampleBytes = 1024;
    static constexpr int32_t kDefaultMode = 1;

    PerfIndicator(cGame* game, const char* name, PerfColour colour, int32_t mode = kDefaultMode);
    PerfIndicator(const PerfIndicator&) = delete;
    PerfIndicator& operator=(const PerfIndicator&) = delete;

    const std::string& GetName() const { return mName; }
    PerfColour GetColour() const { return mColour; }
    int32_t GetMode() const { return mMode; }
    cGame* GetGame() const { return mGame; }

private:
    cGame* mGame;
    std::string mName;
    // Written by the sampler before it is ever read.
    uint8_t mSamples[kSampleBytes];
    int32_t mValue = 0;
    PerfColour mColour;
    int32_t mSecondValue = 0;
    int32_t mMode;
};

class PerfGraph
{
public:
    struct ReferenceLines
    {
        float minimum;
        float maximum;
        float step;
        float start;
        PerfColour colour;
    };

    explicit PerfGraph(cGame* game) : mGame(game) {}

    void AddIndicator(PerfIndicator* indicator) { mIndicators.push_back(indicator); }
    void AddReferenceLines(const ReferenceLines& lines) { mReferenceLines.push_back(lines); }
    void SetPlacement(float x, float y, float width, float height);

    const std::vector<PerfIndicator*>& GetIndicators() const { return mIndicators; }
    const std::vector<ReferenceLines>& GetReferenceLines() const { return mReferenceLines; }
    float GetX() const { return mX; }
    float GetY() const { return mY; }
    float GetWidth() const { return mWidth; }
    float GetHeight() const { return mHeight; }
    cGame* GetGame() const { return mGame; }

private:
    // Not owned.
    std::vector<PerfIndicator*> mIndicators;
    std::vector<ReferenceLines> mReferenceLines;
    cGame* mGame;
    // Fractions of the screen.
    float mX = 0.1f;
    float mY = 0.1f;
    float mWidth = 0.8f;
    float mHeight = 0.8f;
};

// Fills the arrays with the program's 15 indicators and 4 graphs (owned by the caller).
void CreatePerfIndicators(cGame* game, PerfIndicator* (&indicators)[15], PerfGraph* (&graphs)[4]);
