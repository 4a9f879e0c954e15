/*
 * Collects debug shapes and texts in per-kind lists and turns the texts into draw calls. The
 * constructor obtains vertex layouts, effects and textures from the renderer's managers, and the
 * destructor gives them back through the same renderer, which must therefore outlive this object.
 * The Add methods append to the lists, where entries stay until Clear. RenderText measures each
 * text, converts its position to an origin in the middle of the screen and passes it to the font
 * renderer; it leaves the list untouched.
 */
#include "game/render/graph_renderer.h"

#include "game/render/arabic_shaper.h"
#include "game/render/bitmap_font_manager.h"
#include "game/render/bitmap_font_renderer.h"
#include "game/render/camera.h"
#include "game/render/text_render_params.h"
#include "gamelib/game.h"
#include "gamelib/game_renderer.h"
#include "gamelib/window_manager.h"
#include "renderlib/effect_manager.h"
#include "renderlib/texture_manager.h"
#include "renderlib/vertex_description.h"
#include "simlib/simulation.h"

#include <cfloat>
#include <mutex>

namespace
{

constexpr const char* kLineEffect = "shaders/debug_line.qsh";
constexpr const char* kTriangleEffect = "shaders/debug_tri.qsh";
constexpr const char* kPhysicsEffect = "shaders/physicsdebug.qsh";
constexpr const char* kCircleTexture = "images/circle.tex";
constexpr const char* kSquareTexture = "images/square.tex";
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;

// One entry of a vertex layout: which attribute it feeds, the type of its elements and how many
// there are.
struct Attribute
{
    VertexAttribute attribute;
    VertexElementKind element;
    int32_t count;
};

// Builds a layout from the listed attributes, in that order, and registers it under the name. The
// description is handed to the manager and not deleted here. Without a manager the handle is
// invalid.
ResourceHandle AddDescription(VertexDescriptionManager* manager, const char* name,
                              std::initializer_list<Attribute> attributes)
{
    if (manager == nullptr)
        return INVALID_RESOURCE_HANDLE;
    auto* description = new VertexDescription;
    for (const Attribute& a : attributes)
        description->AddAttribute(a.attribute, a.element, a.count);
    return manager->AddByName(description, name);
}

} // namespace

GraphRenderer::GraphRenderer(GameRenderer* renderer) : mRenderer(renderer)
{
    if (mRenderer == nullptr)
        return;
    VertexDescriptionManager* descriptions = mRenderer->GetVertexDescriptionManager();
    mLineDescription = AddDescription(descriptions, "GraphRendererLineVD",
                                      {{VertexAttribute_Position, VertexElement_Float, 3},
                                       {VertexAttribute_Color0, VertexElement_Uint8Normalized, 4}});
    mTriangleDescription = AddDescription(descriptions, "GraphRendererTriVD",
                                          {{VertexAttribute_Position, VertexElement_Float, 3},
                                           {VertexAttribute_Color0, VertexElement_Uint8Normalized, 4},
                                           {VertexAttribute_TexCoord0, VertexElement_Float, 2}});
    // The order and sizes follow GraphPhysicsVertex: 8 bytes of position, 12 of texture
    // coordinates and two colours of 4 bytes make its 28. A change to either must be made in both.
    mPhysicsDescription = AddDescription(descriptions, "GraphRendererPhysicsTriVD",
                                         {{VertexAttribute_Position, VertexElement_Float, 2},
                                          {VertexAttribute_TexCoord0, VertexElement_Float, 3},
                                          {VertexAttribute_Color0, VertexElement_Uint8Normalized, 4},
                                          {VertexAttribute_Color1, VertexElement_Uint8Normalized, 4}});
    // Each manager is checked on its own, so a missing one leaves just its own handles invalid.
    if (EffectManager* effects = mRenderer->GetEffectManager())
    {
        mLineEffect = effects->Load(kLineEffect, true, false);
        mTriangleEffect = effects->Load(kTriangleEffect, true, false);
        mPhysicsEffect = effects->Load(kPhysicsEffect, true, false);
    }
    if (TextureManager* textures = mRenderer->GetTextureManager())
    {
        mCircleTexture = textures->Load(kCircleTexture, true, false);
        mSquareTexture = textures->Load(kSquareTexture, true, false);
    }
}

GraphRenderer::~GraphRenderer()
{
    if (mRenderer == nullptr)
        return;
    if (TextureManager* textures = mRenderer->GetTextureManager())
        for (ResourceHandle texture : {mCircleTexture, mSquareTexture})
            textures->Release(texture);
    if (VertexDescriptionManager* descriptions = mRenderer->GetVertexDescriptionManager())
        for (ResourceHandle description : {mLineDescription, mTriangleDescription, mPhysicsDescription})
            descriptions->Release(description);
    if (EffectManager* effects = mRenderer->GetEffectManager())
        for (ResourceHandle effect : {mLineEffect, mTriangleEffect, mPhysicsEffect})
            effects->Release(effect);
}

void GraphRenderer::AddTriangle(const GraphTriangle& triangle)
{
    mTriangles.push_back(triangle);
}

void GraphRenderer::AddPhysicsTriangle(const GraphPhysicsTriangle& triangle)
{
    mPhysicsTriangles.push_back(triangle);
}

void GraphRenderer::AddSolidTriangle(const GraphTriangle& triangle)
{
    // Works on a copy, so the caller's triangle keeps its texture and coordinates; positions and
    // colour pass through unchanged.
    GraphTriangle solid = triangle;
    const float uvs[3][2] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}};
    for (int i = 0; i < 3; ++i)
    {
        solid.mVertices[i].u = uvs[i][0];
        solid.mVertices[i].v = uvs[i][1];
    }
    solid.mTexture = mSquareTexture;
    mTriangles.push_back(solid);
}

void GraphRenderer::AddLine(const GraphLine& line)
{
    mLines.push_back(line);
}

void GraphRenderer::AddCircle(const zarn::Vector3& centre, float radius, uint32_t colour, const zarn::Vector3& normal,
                              zarn::Vector3& up)
{
    // The given up must not be parallel to the normal, or the cross product is zero and has no
    // direction. It need not be square to it: normal (0, 0, 1) with up (0, 1, 1) gives right (-1,
    // 0, 0), and up becomes (0, 1, 0).
    const zarn::Vector3 right = zarn::Normalized(zarn::Cross(normal, up));
    up = zarn::Normalized(zarn::Cross(right, normal));
    // s and t run from -1 to 1 along right and up, so the corners form a square with sides of
    // twice the radius. They map to 0..1 in the image, u following t and v following s: corner(1,
    // -1) gets u = 0, v = 1.
    const auto corner = [&](float s, float t)
    {
        const zarn::Vector3 p = centre + right * (s * radius) + up * (t * radius);
        return GraphVertex{p.x, p.y, p.z, (t + 1.0f) * 0.5f, (s + 1.0f) * 0.5f};
    };
    // The two triangles share the diagonal from (1, 1) to (-1, -1) and wind the same way, so both
    // face the same side.
    mTriangles.push_back({{corner(1, -1), corner(1, 1), corner(-1, -1)}, colour, mCircleTexture});
    mTriangles.push_back({{corner(1, 1), corner(-1, 1), corner(-1, -1)}, colour, mCircleTexture});
}

void GraphRenderer::AddText(const GraphText& text)
{
    mTexts.push_back(text);
}

void GraphRenderer::Clear()
{
    // Clearing a vector keeps its capacity, so later frames can refill the lists without
    // allocating again.
    mTriangles.clear();
    mPhysicsTriangles.clear();
    mLines.clear();
    mTexts.clear();
}

void GraphRenderer::GetScreenSize(float& width, float& height) const
{
    // The size stays 0 by 0 when there is neither a camera nor a window, and RenderText then
    // applies no centring offset. mRenderer must not be null here; RenderText returns before the
    // call in that case.
    width = 0.0f;
    height = 0.0f;
    cGame* game = mRenderer->GetGame();
    cSimulation* simulation = game != nullptr ? game->GetSimulation() : nullptr;
    if (const cCamera* camera = simulation != nullptr ? simulation->GetActiveCamera() : nullptr)
    {
        width = camera->GetViewportWidth();
        height = camera->GetViewportHeight();
    }
    else if (const WindowManager* window = game != nullptr ? game->GetWindowManager() : nullptr)
    {
        width = window->GetWidth();
        height = window->GetHeight();
    }
}

void GraphRenderer::RenderText()
{
    BitmapFontManager* fonts = mRenderer != nullptr ? mRenderer->GetFontManager() : nullptr;
    BitmapFontRenderer* textRenderer = mRenderer != nullptr ? mRenderer->GetFontRenderer() : nullptr;
    if (mTexts.empty() || fonts == nullptr || textRenderer == nullptr)
        return;
    const ResourceHandle font = fonts->GetRegisteredFont(HashString("debugfont")).mFont;
    float screenWidth = 0.0f;
    float screenHeight = 0.0f;
    GetScreenSize(screenWidth, screenHeight);
    std::vector<uint32_t> codePoints;
    for (const GraphText& text : mTexts)
    {
        TextRenderParams params;
        params.m_font = font;
        params.mSize = text.mSize != 0.0f ? text.mSize : kDefaultTextSize;
        params.mGlyphColor = kWhite;
        params.mOutlineColor = kBlack;
        // The region is unbounded while the text is measured, and the measured size replaces it
        // below before drawing.
        params.mRegionWidth = FLT_MAX;
        params.mRegionHeight = FLT_MAX;
        params.mAlignH = TextAlignFromScript(text.mAlignH);
        params.mAlignV = TextAlignFromScript(text.mAlignV);
        float size[2] = {};
        {
            // The font pointer is used only while the lock is held, which is why it is fetched
            // again for each text. The block ends before the draw call, so the lock is not held by
            // this method while drawing.
            std::lock_guard<std::recursive_mutex> lock(fonts->GetLock());
            const BitmapFont* bitmapFont = fonts->GetResource(font);
            if (bitmapFont == nullptr)
                return;
            bool rightToLeft = false;
            ArabicShaper::DecodeUtf8(text.mText.c_str(), codePoints, rightToLeft);
            textRenderer->MeasureString(*bitmapFont, codePoints, params, size);
        }
        params.mRegionWidth = size[0];
        params.mRegionHeight = size[1];
        // Moves the origin from the lower-left corner to the centre: on a 1280 by 720 screen, (0,
        // 0) becomes (-640, -360) and (640, 360) becomes (0, 0).
        float position[3] = {text.x - screenWidth * 0.5f, text.y - screenHeight * 0.5f, text.z};
        // The position becomes the left edge of the text. For a text 100 wide, alignment 0 shifts
        // it left by 50, 2 by 100, and 1 leaves it.
        if (text.mAlignH == 0)
            position[0] -= size[0] * 0.5f;
        else if (text.mAlignH == 2)
            position[0] -= size[0];
        // Vertically the position becomes the lower edge, and the codes differ from the horizontal
        // ones: here 1 subtracts the full height, which puts the text below y, and 2 leaves it
        // standing on y.
        if (text.mAlignV == 0)
            position[1] -= size[1] * 0.5f;
        else if (text.mAlignV == 1)
            position[1] -= size[1];
        textRenderer->RenderDebugText(params, position, text.mText.c_str());
    }
}
