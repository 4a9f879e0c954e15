#pragma once
// The scene node that draws a UTF-8 string with a bitmap font inside a region centred on the node: labels and
// text fields with markup (colours, bold, italics, underlines, links, inline images, shadows, scales), an edit
// cursor that a single-line field scrolls to keep in view, and hit tests of points against characters and
// links. The string is decoded and shaped once per change; the layout is rebuilt lazily and the glyphs' vertex
// buffers are kept until the next change, so an unchanged text costs only its draws. Indices into the text
// (spans, the cursor, the scroll position) count code points of the decoded text. Main thread only.

#include "game/render/bitmap_font_renderer.h"
#include "game/render/brightness_map.h"
#include "game/render/scene_graph_node.h"
#include "game/render/text_render_params.h"
#include "systemlib/clock.h"

#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

class AtlasManager;
class Batcher;
class GameRenderer;
class GraphRenderer;

class TextNode : public SceneGraphNode
{
public:
    static constexpr const char* kSquareTexture = "images/square.tex";
    static constexpr float kUnderlineHeight = 3.0f;
    static constexpr uint32_t kDefaultLinkColor = 0xFFE6D8ADu; // 173, 216, 230, 255

    TextNode(cGame* owner, const HashedString& name, GameRenderer* renderer, BitmapFontRenderer* fonts,
             AtlasManager* atlases);
    ~TextNode() override;

    bool IsTransparent() const override { return true; }
    void Render(GameRenderer* renderer, const zarn::Matrix4& world, const SceneRenderView& view,
                const SceneScissorRect* scissor, uint8_t stencilRef, int32_t stencilWriteMode,
                bool stencilTest) override;
    // The length of the rendered bounds' diagonal; 0 until the first layout.
    virtual float GetBoundsDiagonal() const { return mBoundingDiagonal; }

    // Decodes and shapes the text; right to left when it holds Arabic.
    void SetString(const char* text);
    const std::string& GetString() const { return mText; }
    // The fraction of the characters drawn; the layout keeps room for all of them.
    void SetSpool(float fraction);
    float GetSpool() const { return mSpool; }
    // The alias's font and, where the node's own are 0, its distance-field cut-offs.
    void SetFont(uint32_t alias);
    bool SetBrightnessMap(const char* atlasName, const char* regionName, float value);
    void ClearBrightnessMap();
    // Appends a span and marks the node dirty.
    void AddMarkup(const TextMarkupSpan& span);
    void ClearMarkup() { mMarkup.clear(); }
    void MarkDirty() { mLayoutDirty = mGeometryDirty = true; }
    // The cursor's code-point index, at most the text's length; dirty when it moved.
    void SetCursorPos(uint32_t index);
    // Word wrap on also stops the cursor from being drawn and single-line fields from scrolling.
    void SetWordWrap(bool wrap);
    // Settings that the glyphs' vertices carry: a change builds them again at the next draw.
    void SetOutlineWidth(float width);
    void SetSDFThresholds(float edge, float bold);
    void SetShadowOffset(float x, float y);
    void SetShadowColor(uint32_t rgba);

    // Lays the text out again when something changed and a font is set.
    void RebuildLayout();
    uint32_t GetLineCount();
    const TextRect& GetRenderBounds();
    // The region; an auto-sized one measured afresh (without its width limit) while the layout is dirty.
    void GetRegionSize(float size[2]);

    // The edit cursor in node-local coordinates; (0, 0) of the caret while the cursor is hidden.
    void GetCursorPoint(float point[2]);
    // The code-point index under a node-local point; with firstLine only the first line is searched.
    int32_t GetCursorAtLocalPoint(float x, float y, bool firstLine);
    // The index a line above or below the index.
    int32_t GetVerticalCursorMove(int32_t index, bool up);
    // The link span whose rectangles hold the world point, null for none; with setHover it becomes the
    // hovered link. text receives the characters the span covers.
    const TextMarkupSpan* HitTest(float worldX, float worldY, bool setHover, std::string* text);

    TextRenderParams mRenderParams;
    float mAutoSizeMaxWidth = FLT_MAX;
    bool mAutoSize = true;
    bool mDebugRender = false;
    bool mShowEditCursor = false;
    bool mCursorVisible = true;
    uint32_t mCursorIndex = 0;
    // Restarted whenever the edit cursor is shown.
    cTimer mCursorTimer;
    bool mDrawCursor = true;
    uint32_t mLinkColor = kDefaultLinkColor;
    bool mSingleLineScroll = true;
    // The first code point a single-line field shows.
    uint32_t mScrollOffset = 0;

    bool IsLayoutDirty() const { return mLayoutDirty; }
    bool IsGeometryDirty() const { return mGeometryDirty; }
    const std::vector<uint32_t>& GetCodePoints() const { return mCodePoints; }
    std::vector<TextMarkupSpan>& GetMarkup() { return mMarkup; }
    const TextGeometry& GetGeometry() const { return mGeometry; }
    int32_t GetHoveredLink() const { return mHoveredLink; }
    ResourceHandle GetSquareTexture() const { return mTexID; }
    GameRenderer* GetRenderer() const { return mRenderer; }
    AtlasManager* GetAtlasManager() const { return mAtlases; }
    const BrightnessMap& GetBrightnessMap() const { return mBrightnessMap; }
    // The cursor rectangle of the last layout: (origin, origin + caret) in region space.
    const TextRect& GetCursorRect() const { return mCursorRect; }

private:
    void Decode();
    void ClearGeometry();
    // The region of an auto-sized node: the text measured with no height limit and the given width limit.
    void FitRegionToText(const BitmapFont& font, float maxWidth);
    void BuildGeometry();
    // Where a single-line field starts so the cursor stays inside the region; shortens the visible text to
    // what fits.
    void ScrollToCursor(const BitmapFont& font, std::vector<uint32_t>& visible);
    void MeasureCursor(const BitmapFont& font);
    void SetQuadEffect(Batcher& batcher) const;
    void RenderUnderlines(Batcher& batcher, const zarn::Matrix4& m);
    void RenderMarkupImages(Batcher& batcher, const zarn::Matrix4& m);
    void RenderCursor(GraphRenderer* graph, const zarn::Matrix4& m, Batcher* batcher, const SceneScissorRect* scissor);
    void RenderDebugOutlines(GraphRenderer& graph, const zarn::Matrix4& m, const zarn::Matrix4& world) const;
    const BitmapFont* Font() const;

    GameRenderer* mRenderer;
    BitmapFontRenderer* mFonts;
    AtlasManager* mAtlases;
    bool mLayoutDirty = true;
    bool mGeometryDirty = true;
    TextGeometry mGeometry;
    std::vector<TextMarkupSpan> mMarkup;
    std::string mText;
    std::vector<uint32_t> mCodePoints;
    // One a code point: the glyph colour, or a colour span's.
    std::vector<uint32_t> mCharColors;
    int32_t mHoveredLink = -1;
    uint32_t mLineCount = 0;
    ResourceHandle mTexID = INVALID_RESOURCE_HANDLE;
    float mSpool = 1.0f;
    TextRect mCursorRect;
    TextRect mRenderedBounds{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    float mBoundingDiagonal = 0.0f;
    float mCursorOrigin[2] = {};
    float mCursorCaret[2] = {};
    float mCursorWidth = 0.0f;
    float mCursorHeight = 0.0f;
    BrightnessMap mBrightnessMap;
};
