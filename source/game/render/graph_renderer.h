#pragma once
// Debug primitives of one render stage: triangles, physics triangles, lines, circles and texts, collected by
// the game, the simulation and the scene during a frame. The game renderer owns one per debug stage, draws the
// stage's texts with the "debugfont" font and clears every graph renderer when the frame is done. It prepares
// the layouts, effects and textures the shapes would draw with; the frame draws only the texts, and the
// shapes are cleared unseen. Main thread only.

#include "mathlib/vector.h"
#include "systemlib/resource_manager.h"

#include <cstdint>
#include <string>
#include <vector>

class GameRenderer;

struct GraphVertex
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
};

// Colours are 0xAARRGGBB.
struct GraphTriangle
{
    GraphVertex mVertices[3];
    uint32_t mColour = 0;
    ResourceHandle mTexture = INVALID_RESOURCE_HANDLE;
};

// A corner in the layout "GraphRendererPhysicsTriVD", 28 bytes.
struct GraphPhysicsVertex
{
    float x = 0.0f;
    float y = 0.0f;
    float mTexCoord[3] = {};
    uint32_t mColour0 = 0;
    uint32_t mColour1 = 0;
};
static_assert(sizeof(GraphPhysicsVertex) == 28);

struct GraphPhysicsTriangle
{
    GraphPhysicsVertex mVertices[3];
};

struct GraphLine
{
    float x0 = 0.0f, y0 = 0.0f, z0 = 0.0f;
    float x1 = 0.0f, y1 = 0.0f, z1 = 0.0f;
    uint32_t mColour = 0;
};

// A text placed in the stage's pixels, (0, 0) at the lower-left corner of the screen. Horizontal: 0 centred on
// x, 1 starting at x, 2 ending at x. Vertical: 0 centred on y, 1 below y, 2 above y.
struct GraphText
{
    std::string mText;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // 0 means 10.
    float mSize = 0.0f;
    int32_t mAlignH = 0;
    int32_t mAlignV = 0;
};

class GraphRenderer
{
public:
    static constexpr float kDefaultTextSize = 10.0f;

    // Without a renderer it only collects (nothing is loaded, nothing drawn).
    explicit GraphRenderer(GameRenderer* renderer);
    virtual ~GraphRenderer();
    GraphRenderer(const GraphRenderer&) = delete;
    GraphRenderer& operator=(const GraphRenderer&) = delete;

    virtual void AddTriangle(const GraphTriangle& triangle);
    virtual void AddPhysicsTriangle(const GraphPhysicsTriangle& triangle);
    // Drawn with the square texture; the corners' texture coordinates become (0, 1), (1, 1), (0, 0).
    virtual void AddSolidTriangle(const GraphTriangle& triangle);
    virtual void AddLine(const GraphLine& line);
    // Two triangles of the circle image spanning the circle in the plane of the normal; up is turned to lie in
    // that plane, square to the normal, and handed back so.
    virtual void AddCircle(const zarn::Vector3& centre, float radius, uint32_t colour, const zarn::Vector3& normal,
                           zarn::Vector3& up);
    virtual void AddText(const GraphText& text);
    virtual void Clear();

    // Draws the texts in the open stage with "debugfont"; nothing without that font.
    void RenderText();

    const std::vector<GraphTriangle>& GetTriangles() const { return mTriangles; }
    const std::vector<GraphPhysicsTriangle>& GetPhysicsTriangles() const { return mPhysicsTriangles; }
    const std::vector<GraphLine>& GetLines() const { return mLines; }
    const std::vector<GraphText>& GetTexts() const { return mTexts; }
    ResourceHandle GetCircleTexture() const { return mCircleTexture; }
    ResourceHandle GetSquareTexture() const { return mSquareTexture; }

private:
    // The screen the texts are placed on: the active camera's viewport, else the window.
    void GetScreenSize(float& width, float& height) const;

    std::vector<GraphTriangle> mTriangles;
    std::vector<GraphPhysicsTriangle> mPhysicsTriangles;
    std::vector<GraphLine> mLines;
    std::vector<GraphText> mTexts;
    GameRenderer* mRenderer;
    ResourceHandle mLineEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mTriangleEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mPhysicsEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mLineDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mTriangleDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mPhysicsDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mCircleTexture = INVALID_RESOURCE_HANDLE;
    ResourceHandle mSquareTexture = INVALID_RESOURCE_HANDLE;
};

// The graph renderer of the world and screen debug stages: lines, solid triangles and circles are not
// collected there.
class StageGraphRenderer final : public GraphRenderer
{
public:
    using GraphRenderer::GraphRenderer;

    void AddSolidTriangle(const GraphTriangle&) override {}
    void AddLine(const GraphLine&) override {}
    void AddCircle(const zarn::Vector3&, float, uint32_t, const zarn::Vector3&, zarn::Vector3&) override {}
};
