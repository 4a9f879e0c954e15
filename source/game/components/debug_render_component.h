#pragma once
// The DebugRender component: debug shapes a script draws on the ground plane of its entity's world (lines,
// circles, box outlines, filled triangles and polygon fans, and texts) at a height it sets. The shapes stay
// until the script flushes them and go to the world's debug drawer every frame while the render loop is on,
// or whenever the engine asks the component for its debug view.

#include "mathlib/vector.h"
#include "simlib/component.h"

#include <cstdint>
#include <string>
#include <vector>

class cDebugRenderComponent : public cComponent
{
public:
    ZARN_COMPONENT_TYPE("DebugRenderComponent", 0x3D51DAD4u)

    struct Text
    {
        std::string mText;
        zarn::Vector3 mPosition;
        float mSize = 0.0f;
        int32_t mAlignment = 1;
        int32_t mFlag = 1;
    };
    struct Line
    {
        zarn::Vector3 mFrom;
        zarn::Vector3 mTo;
        uint32_t mColour = 0;
    };
    struct Circle
    {
        zarn::Vector3 mCentre;
        float mRadius = 0.0f;
        uint32_t mColour = 0;
    };
    struct Box
    {
        zarn::Vector3 mCorner;
        zarn::Vector3 mSize;
        uint32_t mColour = 0;
    };
    struct Triangle
    {
        zarn::Vector3 mCorners[3];
        uint32_t mColour = 0;
    };

    // The fifth update hook (the debug-pause phase's) is the render update of this component.
    void DebugPauseUpdate(float dt) override { RenderUpdate(dt); }
    // The shapes go to the world's debug drawer while the render loop is on.
    void RenderUpdate(float dt);
    void DrawDebug(GraphRenderer* worldDrawer, GraphRenderer* uiDrawer) override;

    // Colours are four floats in 0..1, turned into the drawer's 0xAARRGGBB.
    void Flush();
    void AddText(const char* text, float x, float z, float size);
    void AddLine(float x1, float z1, float x2, float z2, const float rgba[4]);
    void AddCircle(float x, float z, float radius, const float rgba[4]);
    void AddBox(float x, float z, float sizeX, float sizeZ, const float rgba[4]);
    void AddTriangle(float x1, float z1, float x2, float z2, float x3, float z3, const float rgba[4]);

    // Shapes keep the height they were added at.
    float mZ = 0.0f;
    bool mRenderLoop = false;

    const std::vector<Text>& GetTexts() const { return mTexts; }
    const std::vector<Line>& GetLines() const { return mLines; }
    const std::vector<Circle>& GetCircles() const { return mCircles; }
    const std::vector<Box>& GetBoxes() const { return mBoxes; }
    const std::vector<Triangle>& GetTriangles() const { return mTriangles; }

private:
    std::vector<Text> mTexts;
    std::vector<Line> mLines;
    std::vector<Circle> mCircles;
    std::vector<Box> mBoxes;
    std::vector<Triangle> mTriangles;
};
