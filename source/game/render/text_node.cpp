// The text node's string, font and layout, and its draw: the kept glyph buffers with their underlines and
// inline images through the interface batcher. The edit cursor, scrolling and hit tests are in
// text_node_cursor.cpp.

#include "game/render/text_node.h"

#include "game/render/arabic_shaper.h"
#include "game/render/atlas.h"
#include "game/render/atlas_manager.h"
#include "game/render/batcher.h"
#include "game/render/bitmap_font.h"
#include "game/render/bitmap_font_manager.h"
#include "game/render/graph_renderer.h"
#include "game/render/ui_render_asset_manager.h"
#include "gamelib/game.h"
#include "gamelib/game_renderer.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/render_state.h"
#include "renderlib/texture_manager.h"
#include "systemlib/profiler.h"
#include "util/logger.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace
{

// Packed with red in the lowest byte and alpha in the highest: kYellow, 0xFF00FFFF, is red FF,
// green FF, blue 00. The debug helpers pass these through GraphColour, so they must keep the
// node's byte order.
constexpr uint32_t kGreen = 0xFF008000u;
constexpr uint32_t kYellow = 0xFF00FFFFu;
constexpr uint32_t kYellowGreen = 0xFF2FFFADu;
constexpr float kCrossHalfSize = 5.0f;
constexpr float kWholeTexture[4] = {0.0f, 0.0f, 1.0f, 1.0f};

bool IsEmpty(const TextRect& r)
{
    // The test is negated so that a NaN edge also counts as empty. The inverted FLT_MAX rectangle
    // that a layout starts from is empty too, while one of zero width or height is not.
    return !(r.mMinX <= r.mMaxX && r.mMinY <= r.mMaxY);
}

zarn::Vector3 Apply(const zarn::Matrix4& m, float x, float y)
{
    return zarn::Matrix4::TransformPoint(m, {x, y, 0.0f});
}

// Colours of the node are bytes R, G, B, A in memory; the graph renderer takes 0xAARRGGBB.
uint32_t GraphColour(uint32_t rgba)
{
    // Alpha and green stay in place while red and blue change places: 0xFF2FFFAD becomes
    // 0xFFADFF2F. Applying it twice gives the first value back.
    return (rgba & 0xFF00FF00u) | ((rgba & 0xFFu) << 16) | ((rgba >> 16) & 0xFFu);
}

void AddRectangle(GraphRenderer& graph, const zarn::Matrix4& m, const TextRect& r, uint32_t rgba)
{
    const zarn::Vector3 c[4] = {Apply(m, r.mMinX, r.mMinY), Apply(m, r.mMaxX, r.mMinY), Apply(m, r.mMaxX, r.mMaxY),
                                Apply(m, r.mMinX, r.mMaxY)};
    // The corners run round the rectangle, so each line joins neighbours; the modulo makes the
    // fourth line go from corner 3 back to corner 0.
    for (int i = 0; i < 4; ++i)
        graph.AddLine(
            GraphLine{c[i].x, c[i].y, c[i].z, c[(i + 1) % 4].x, c[(i + 1) % 4].y, c[(i + 1) % 4].z, GraphColour(rgba)});
}

void AddCross(GraphRenderer& graph, const zarn::Vector3& p, uint32_t rgba)
{
    // The point is already transformed, so the arms reach kCrossHalfSize along the x and y axes of
    // the target space and the cross keeps its size whatever the scale of the node.
    const uint32_t colour = GraphColour(rgba);
    graph.AddLine(GraphLine{p.x - kCrossHalfSize, p.y, p.z, p.x + kCrossHalfSize, p.y, p.z, colour});
    graph.AddLine(GraphLine{p.x, p.y - kCrossHalfSize, p.z, p.x, p.y + kCrossHalfSize, p.z, colour});
}

// A quad of the unit square scaled to the size, centred at the point of M's space.
zarn::Matrix4 QuadAt(const zarn::Matrix4& m, float centreX, float centreY, float width, float height,
                     float degrees = 0.0f)
{
    // Built as m * translate * rotate * scale, so the unit square is sized first, then turned
    // about its own centre, then moved. Another order would skew a turned image that is not
    // square, or swing it around the origin.
    zarn::Matrix4 translate;
    zarn::Matrix4::MakeTranslationXYZ(translate, centreX, centreY, 0.0f);
    zarn::Matrix4 rotate;
    zarn::Matrix4::MakeRotationZ(rotate, degrees);
    zarn::Matrix4 scale;
    zarn::Matrix4::MakeScaleXYZ(scale, width, height, 1.0f);
    zarn::Matrix4 a, b, out;
    zarn::Matrix4::Multiply(a, m, translate);
    zarn::Matrix4::Multiply(b, a, rotate);
    zarn::Matrix4::Multiply(out, b, scale);
    return out;
}

} // namespace

TextNode::TextNode(cGame* owner, const HashedString& name, GameRenderer* renderer, BitmapFontRenderer* fonts,
                   AtlasManager* atlases)
    : SceneGraphNode(owner, name), mRenderer(renderer), mFonts(fonts), mAtlases(atlases)
{
    // The parameters point at the node's own list, so spans added later are seen without setting
    // it again. It is the address of the vector and not of its elements, so it stays valid when
    // AddMarkup makes the vector grow.
    mRenderParams.mMarkup = &mMarkup;
}

TextNode::~TextNode()
{
    mMarkup.clear();
    // Releases the vertex buffers through mRenderer, which must therefore still be alive when the
    // node is destroyed.
    ClearGeometry();
}

// Looks the font up from its handle at each call and keeps no pointer. The result is null without
// a font renderer or manager, or when the manager has no resource for the handle, so callers check
// it.
const BitmapFont* TextNode::Font() const
{
    BitmapFontManager* fonts = mFonts != nullptr ? mFonts->GetFontManager() : nullptr;
    return fonts != nullptr ? fonts->GetResource(mRenderParams.m_font) : nullptr;
}

// Rebuilds the code points and the reading direction together from mText, then marks the node
// dirty. Cursor, scroll and markup positions count these code points, not the bytes of mText.
void TextNode::Decode()
{
    bool rightToLeft = false;
    ArabicShaper::DecodeUtf8(mText.c_str(), mCodePoints, rightToLeft);
    mRenderParams.mRightToLeft = rightToLeft;
    MarkDirty();
}

void TextNode::SetString(const char* text)
{
    // A null pointer is taken as an empty text.
    mText = text != nullptr ? text : "";
    Decode();
}

void TextNode::SetSpool(float fraction)
{
    if (fraction == mSpool)
        return;
    // Stored as given; RebuildLayout clamps it to 0..1 when it works out the visible count. Decode
    // marks the node dirty, which makes that happen.
    mSpool = fraction;
    Decode();
}

void TextNode::SetFont(uint32_t alias)
{
    BitmapFontManager* fonts = mFonts != nullptr ? mFonts->GetFontManager() : nullptr;
    const RegisteredFont font = fonts != nullptr ? fonts->GetRegisteredFont(alias) : RegisteredFont{};
    mRenderParams.m_font = font.mFont;
    // Zero means not set: the font's registered thresholds fill in only what is still zero, so
    // values from SetSDFThresholds or from an earlier font are kept. The italics below are
    // replaced on every call.
    if (mRenderParams.mEdgeThreshold == 0.0f)
        mRenderParams.mEdgeThreshold = font.mEdgeThreshold;
    if (mRenderParams.mBoldThreshold == 0.0f)
        mRenderParams.mBoldThreshold = font.mBoldThreshold;
    if (mRenderParams.mShadowThreshold == 0.0f)
        mRenderParams.mShadowThreshold = font.mShadowThreshold;
    mRenderParams.mItalics = font.mItalics;
    ZARN_ASSERT(mRenderParams.m_font != INVALID_RESOURCE_HANDLE);
    ZARN_ASSERT_TEXT(fonts != nullptr && fonts->GetResource(mRenderParams.m_font) != NULL,
                     "bmp_font_mgr->GetResource(mRenderParams.m_font) != NULL");
    MarkDirty();
    // Looked up until it has been found once. RenderUnderlines uses this texture for its quads.
    if (mTexID == INVALID_RESOURCE_HANDLE && mRenderer != nullptr && mRenderer->GetTextureManager() != nullptr)
    {
        // Found, not loaded: the debug drawing loaded it with the renderer, and holds it.
        mTexID = mRenderer->GetTextureManager()->FindHandle(kSquareTexture);
        ZARN_ASSERT(mTexID != INVALID_RESOURCE_HANDLE);
    }
}

bool TextNode::SetBrightnessMap(const char* atlasName, const char* regionName, float value)
{
    // On failure the parameters keep the pointer they had, so a node without a map stays without
    // one.
    if (!mBrightnessMap.SetBrightnessMap(mAtlases, "TextNode", atlasName, regionName, value))
        return false;
    mRenderParams.mBrightnessMap = &mBrightnessMap;
    return true;
}

void TextNode::ClearBrightnessMap()
{
    // Only detaches the map from the parameters; mBrightnessMap keeps its contents, and the next
    // successful SetBrightnessMap attaches it again.
    mRenderParams.mBrightnessMap = nullptr;
}

void TextNode::AddMarkup(const TextMarkupSpan& span)
{
    MarkDirty();
    // The order of adding matters: where colour spans overlap, the later one wins in
    // RebuildLayout, and mHoveredLink refers to a link by its index in this list.
    mMarkup.push_back(span);
}

void TextNode::SetCursorPos(uint32_t index)
{
    // The index equal to the text length is allowed and stands after the last character: with 5
    // code points, 9 becomes 5. An unchanged position costs no new layout.
    const uint32_t clamped = std::min(index, uint32_t(mCodePoints.size()));
    if (clamped == mCursorIndex)
        return;
    mCursorIndex = clamped;
    MarkDirty();
}

void TextNode::SetWordWrap(bool wrap)
{
    const uint32_t value = wrap ? 1u : 0u;
    // Wrapping excludes the drawn cursor and single-line scrolling. This is done before the early
    // return, so it holds even if wrapping was already on; turning wrapping off does not bring
    // them back.
    if (wrap)
    {
        mDrawCursor = false;
        mSingleLineScroll = false;
    }
    if (mRenderParams.mWordWrap == value)
        return;
    mRenderParams.mWordWrap = value;
    MarkDirty();
}

void TextNode::SetOutlineWidth(float width)
{
    if (width != mRenderParams.mOutlineThreshold)
    {
        mRenderParams.mOutlineThreshold = width;
        // Only the glyph buffers become stale. The measured bounds and line count stay, so the
        // next Render rebuilds the geometry without a new layout; the setters below do the same.
        mGeometryDirty = true;
    }
}

void TextNode::SetSDFThresholds(float edge, float bold)
{
    // A threshold set to zero counts as not set in SetFont, which then fills it from the font.
    if (edge != mRenderParams.mEdgeThreshold || bold != mRenderParams.mBoldThreshold)
    {
        mRenderParams.mEdgeThreshold = edge;
        mRenderParams.mBoldThreshold = bold;
        mGeometryDirty = true;
    }
}

void TextNode::SetShadowOffset(float x, float y)
{
    if (x != mRenderParams.mShadowOffsetX || y != mRenderParams.mShadowOffsetY)
    {
        mRenderParams.mShadowOffsetX = x;
        mRenderParams.mShadowOffsetY = y;
        mGeometryDirty = true;
    }
}

void TextNode::SetShadowColor(uint32_t rgba)
{
    if (rgba != mRenderParams.mShadowColor)
    {
        mRenderParams.mShadowColor = rgba;
        mGeometryDirty = true;
    }
}

void TextNode::RebuildLayout()
{
    // Without a font the dirty flag stays set, so the layout is still done once SetFont has
    // supplied one.
    if (!mLayoutDirty || mRenderParams.m_font == INVALID_RESOURCE_HANDLE)
        return;
    const BitmapFont* font = Font();
    // An empty text still needs the font when the edit cursor is shown, because MeasureCursor
    // takes it.
    const bool wanted = !mCodePoints.empty() || mShowEditCursor;
    if (wanted)
        ZARN_ASSERT(font != NULL);
    const bool measure = wanted && font != nullptr;
    if (measure)
        mHoveredLink = -1;
    if (measure && !mCodePoints.empty())
    {
        // The product is cut down to a whole number: a spool of 0.5 over 5 code points gives 2
        // visible ones, and the last character appears only when the spool reaches 1.
        const float spool = std::clamp(mSpool, 0.0f, 1.0f);
        mRenderParams.mVisibleCount = uint32_t(spool * float(mCodePoints.size()));
        // The region must be fitted before MeasureBounds, which lays the text out with the region
        // held in the same parameters.
        if (mAutoSize)
            FitRegionToText(*font, mAutoSizeMaxWidth);
        mRenderedBounds = mFonts->MeasureBounds(*font, mCodePoints, mRenderParams, nullptr, nullptr, &mLineCount);
        mGeometryDirty = true;
        // Every character starts with the node's colour, then the colour spans overwrite their
        // ranges in list order. RenderMarkupImages reads the result for images without a colour of
        // their own.
        mCharColors.assign(mCodePoints.size(), mRenderParams.mGlyphColor);
        for (const TextMarkupSpan& span : mMarkup)
        {
            if (span.mType != TextMarkup_Color)
                continue;
            // Signed arithmetic lets a span reach outside the text on either side: -2..3 over 5
            // characters colours 0, 1 and 2. The end is exclusive.
            const int64_t count = int64_t(mCharColors.size());
            for (int64_t i = std::max<int64_t>(span.mStart, 0); i < std::min<int64_t>(span.mEnd, count); ++i)
                mCharColors[size_t(i)] = span.mColor;
        }
    }
    else
    {
        // The inverted rectangle is what IsEmpty recognises, so Render skips the decorations and
        // glyphs but still reaches RenderCursor.
        mRenderedBounds = TextRect{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
        mLineCount = 0;
        if (mAutoSize)
            mRenderParams.mRegionWidth = mRenderParams.mRegionHeight = 0.0f;
    }
    // Tested first because subtracting the inverted FLT_MAX edges would overflow and make the
    // diagonal infinite.
    if (IsEmpty(mRenderedBounds))
        mBoundingDiagonal = 0.0f;
    else
        mBoundingDiagonal =
            std::hypot(mRenderedBounds.mMaxX - mRenderedBounds.mMinX, mRenderedBounds.mMaxY - mRenderedBounds.mMinY);
    if (measure && mShowEditCursor)
        MeasureCursor(*font);
    mLayoutDirty = false;
}

void TextNode::FitRegionToText(const BitmapFont& font, float maxWidth)
{
    // The region serves as the limit for the measurement and is then replaced by the measured
    // size. Resetting both sides first keeps the result of an earlier fit from limiting this one;
    // the height is left unbounded.
    mRenderParams.mRegionWidth = maxWidth;
    mRenderParams.mRegionHeight = FLT_MAX;
    float size[2] = {};
    mFonts->MeasureString(font, mCodePoints, mRenderParams, size);
    mRenderParams.mRegionWidth = size[0];
    mRenderParams.mRegionHeight = size[1];
}

uint32_t TextNode::GetLineCount()
{
    // Brings a stale layout up to date first, so the count is right after SetString without
    // waiting for a Render. With no font set, the last count is returned.
    RebuildLayout();
    return mLineCount;
}

const TextRect& TextNode::GetRenderBounds()
{
    RebuildLayout();
    return mRenderedBounds;
}

void TextNode::GetRegionSize(float size[2])
{
    // Fits the region alone and leaves mLayoutDirty set, so the bounds, line count and character
    // colours are still worked out by the next RebuildLayout.
    if (mAutoSize && mLayoutDirty)
    {
        if (const BitmapFont* font = Font())
            FitRegionToText(*font, FLT_MAX);
    }
    size[0] = mRenderParams.mRegionWidth;
    size[1] = mRenderParams.mRegionHeight;
}

void TextNode::ClearGeometry()
{
    VertexBufferManager* buffers = mRenderer != nullptr ? mRenderer->GetVertexBufferManager() : nullptr;
    for (ResourceHandle& buffer : mGeometry.mVertexBuffers)
    {
        if (buffer != INVALID_RESOURCE_HANDLE && buffers != nullptr)
            buffers->Release(buffer);
        // The handle is reset whether or not it could be released, so a second call, such as the
        // one from the destructor, does not release a buffer twice.
        buffer = INVALID_RESOURCE_HANDLE;
    }
    for (uint32_t& count : mGeometry.mVertexCounts)
        count = 0;
}

void TextNode::BuildGeometry()
{
    // The old buffers go first, since mGeometry is filled anew below and their handles would be
    // lost.
    ClearGeometry();
    const BitmapFont* font = Font();
    // The text may have become shorter since the offset was set. An offset equal to the length
    // leaves nothing to build, and the geometry stays cleared.
    mScrollOffset = std::min(mScrollOffset, uint32_t(mCodePoints.size()));
    if (font != nullptr && mScrollOffset < mCodePoints.size())
    {
        // Holds the text from the scroll offset on, so index 0 here is code point mScrollOffset of
        // the whole text.
        std::vector<uint32_t> visible(mCodePoints.begin() + mScrollOffset, mCodePoints.end());
        if (mAutoSize)
        {
            float size[2];
            GetRegionSize(size);
        }
        else if (mShowEditCursor && mSingleLineScroll)
            ScrollToCursor(*font, visible);
        mFonts->BuildTextGeometry(mRenderParams, visible, mGeometry);
    }
    mGeometryDirty = false;
}

void TextNode::Render(GameRenderer* renderer, const zarn::Matrix4& world, const SceneRenderView& /*view*/,
                      const SceneScissorRect* scissor, uint8_t stencilRef, int32_t stencilWriteMode, bool stencilTest)
{
    if (renderer == nullptr || mFonts == nullptr || renderer->GetCurrentPass() != RenderPassType_Normal ||
        mRenderParams.m_font == INVALID_RESOURCE_HANDLE)
        return;
    renderer->FlushFastAnims();
    GraphRenderer* graph = renderer->GetGraphRenderer(renderer->GetCurrentStage() < 7 ? 6 : 8);
    // Layout comes before geometry: RebuildLayout sets the region and visible count that the
    // glyphs are built with, and marks the geometry dirty itself.
    if (mLayoutDirty)
        RebuildLayout();
    if (mGeometryDirty)
        BuildGeometry();

    ZARN_PROFILE_SCOPE("TextNode::Render");
    if (mCodePoints.empty() && !mShowEditCursor)
        return;
    UIRenderAssetManager* assets = renderer->GetUIRenderAssetManager();
    Batcher* batcher = assets != nullptr ? assets->GetBatcher() : nullptr;
    // Quads queued by earlier drawing go out now, before this node changes the batcher's stencil,
    // clip and colour matrix.
    if (batcher != nullptr)
        batcher->Flush();
    renderer->FlushFastAnims();

    zarn::Matrix4 offset;
    // Moves the origin from the centre of the region, where the node sits, to its corner, from
    // which the layout counts. A region of 200 by 50 is shifted by -100 and -25.
    zarn::Matrix4::MakeTranslationXYZ(offset, -mRenderParams.mRegionWidth * 0.5f, -mRenderParams.mRegionHeight * 0.5f,
                                      0.0f);
    zarn::Matrix4 m;
    zarn::Matrix4::Multiply(m, world, offset);
    if (mDebugRender && graph != nullptr)
    {
        ZARN_PROFILE_SCOPE("mDebugRender");
        RenderDebugOutlines(*graph, m, world);
    }
    // The decorations and the cursor share the glyphs' stencil and clip.
    if (batcher != nullptr)
        batcher->SetStencil(stencilRef, stencilWriteMode, stencilTest);
    if (!IsEmpty(mRenderedBounds))
    {
        ZARN_PROFILE_SCOPE("mRenderedBounds");
        renderer->SetDepthWrite(false);
        renderer->SetDepthFunc(TestFunction_Off);
        if (batcher != nullptr)
        {
            batcher->SetColorWrite(true);
            // The clip is set or cleared explicitly, so one left on the batcher by earlier drawing
            // does not cut this text.
            if (scissor != nullptr)
                batcher->SetScissor(scissor->x, scissor->y, scissor->w, scissor->h);
            else
                batcher->ClearScissor();
            batcher->SetColorMatrix(mRenderParams.mColorTransform);
            // Both calls flush what they add, so underlines are drawn first, images over them and
            // the glyphs on top.
            RenderUnderlines(*batcher, m);
            RenderMarkupImages(*batcher, m);
        }
        BitmapFontManager* fonts = mFonts->GetFontManager();
        cGame* game = renderer->GetGame();
        for (int32_t i = 0; i < TextGeometry::kStreamCount; ++i)
        {
            // A stream has its own font and vertex buffer, as fallback fonts need their own pages;
            // a stream without either has nothing to draw.
            if (mGeometry.mFonts[i] == INVALID_RESOURCE_HANDLE ||
                mGeometry.mVertexBuffers[i] == INVALID_RESOURCE_HANDLE)
                continue;
            const BitmapFont* font = fonts != nullptr ? fonts->GetResource(mGeometry.mFonts[i]) : nullptr;
            if (!ZARN_ASSERT(font != nullptr))
                continue;
            // The glyphs are not drawn through the batcher, so the stencil state given to it above
            // is set on the game as well, before each draw.
            if (game != nullptr)
                game->SetStencilState(stencilRef, stencilWriteMode, stencilTest);
            mFonts->DrawTextGeometry(m, mRenderParams, font->GetPages(), mGeometry.mVertexBuffers[i], 0,
                                     mGeometry.mVertexCounts[i]);
        }
    }
    ZARN_PROFILE_SCOPE("RenderCursor");
    // Outside the bounds test, so the cursor can also be drawn in an empty text.
    RenderCursor(graph, m, batcher, scissor);
}

void TextNode::RenderDebugOutlines(GraphRenderer& graph, const zarn::Matrix4& m, const zarn::Matrix4& world) const
{
    // The green cross marks the region's corner where the layout starts, the yellow one the node's
    // own origin in the middle of the region. The yellow rectangle is the region, the yellow-green
    // one the measured text.
    AddCross(graph, Apply(m, 0.0f, 0.0f), kGreen);
    AddRectangle(graph, m, TextRect{0.0f, 0.0f, mRenderParams.mRegionWidth, mRenderParams.mRegionHeight}, kYellow);
    AddCross(graph, Apply(world, 0.0f, 0.0f), kYellow);
    AddRectangle(graph, m, mRenderedBounds, kYellowGreen);
}

void TextNode::SetQuadEffect(Batcher& batcher) const
{
    const BrightnessMap* map = mRenderParams.mBrightnessMap;
    UIRenderAssetManager* assets = mRenderer != nullptr ? mRenderer->GetUIRenderAssetManager() : nullptr;
    // With a brightness map the quad takes the gradient effect, with the map in texture slot 1 and
    // its parameters; otherwise the plain interface effect. Slot 0 belongs to the caller, which
    // sets it before each quad.
    if (map != nullptr && map->IsSet() && assets != nullptr)
    {
        batcher.SetTexture(1, map->GetTextureHandle());
        batcher.SetEffect(assets->GetGradientEffect());
        const float* p = map->GetParams();
        batcher.SetVec4Param(p[0], p[1], p[2], p[3]);
    }
    else
        batcher.SetEffect(mFonts->GetUIEffect());
}

void TextNode::RenderUnderlines(Batcher& batcher, const zarn::Matrix4& m)
{
    bool added = false;
    for (size_t index = 0; index < mMarkup.size(); ++index)
    {
        const TextMarkupSpan& span = mMarkup[index];
        const bool underlined =
            span.mType == TextMarkup_Underline || (span.mType == TextMarkup_Link && mRenderParams.mUnderlines);
        const bool hovered = span.mType == TextMarkup_Link && int32_t(index) == mHoveredLink;
        if (!underlined && !hovered)
            continue;
        for (int pass = 0; pass < 2; ++pass)
        {
            // The hovered link is underlined once more, in the highlight colour, whether or not links are.
            if ((pass == 0 && !underlined) || (pass == 1 && !hovered))
                continue;
            const uint32_t colour = pass == 0 ? span.mColor : mRenderParams.mHighlightColor;
            // Bit i of mGlyphFlags belongs to rectangle i, so the count is limited to kMaxBounds.
            // Flags of 5 would underline rectangles 0 and 2 and leave out 1.
            const size_t count = std::min<size_t>(span.bounds.size(), TextMarkupSpan::kMaxBounds);
            for (size_t i = 0; i < count; ++i)
            {
                if ((span.mGlyphFlags & (1u << i)) == 0)
                    continue;
                const TextRect& r = span.bounds[i];
                batcher.SetTexture(0, mTexID);
                SetQuadEffect(batcher);
                // The line is centred on the mMinY edge, with half its height on either side. A
                // rectangle from x 10 to 30 gives a centre of 20 and a width of 20.
                batcher.AddQuad(QuadAt(m, (r.mMinX + r.mMaxX) * 0.5f, r.mMinY, r.mMaxX - r.mMinX, kUnderlineHeight),
                                colour, kWholeTexture);
                added = true;
            }
        }
    }
    if (added)
        batcher.Flush();
}

void TextNode::RenderMarkupImages(Batcher& batcher, const zarn::Matrix4& m)
{
    TextureManager* textures = mRenderer != nullptr ? mRenderer->GetTextureManager() : nullptr;
    bool added = false;
    for (const TextMarkupSpan& span : mMarkup)
    {
        // An image appears only once the spool has passed the end of its span: with mEnd at 4, the
        // visible count must be at least 5. The count is widened to a signed type so that a
        // negative mEnd compares correctly.
        if (span.mType != TextMarkup_Image || !(span.mEnd < int64_t(mRenderParams.mVisibleCount)))
            continue;
        ResourceHandle texture = INVALID_RESOURCE_HANDLE;
        float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        if (span.mIsAtlas)
        {
            if (mAtlases == nullptr || textures == nullptr)
                continue;
            Atlas* atlas = mAtlases->GetResource(span.mImage);
            const AtlasRegion* region = atlas != nullptr ? atlas->FindRegion(span.mRegion) : nullptr;
            if (region == nullptr)
                continue;
            texture = atlas->GetTextureHandle(textures);
            // An atlas image samples only its region of the shared texture; an image with its own
            // texture keeps the full 0..1 range set above.
            std::copy(region->mUVParams, region->mUVParams + 4, uv);
        }
        else
            texture = span.mImage;
        if (texture == INVALID_RESOURCE_HANDLE)
            continue;
        // An image without a colour takes the colour of the character it stands for.
        uint32_t colour = span.mColor;
        // A colour of 0 means none was given. The range check covers a span that starts outside
        // the coloured characters, which then takes the node's colour.
        if (colour == 0)
            colour = span.mStart >= 0 && size_t(span.mStart) < mCharColors.size() ? mCharColors[size_t(span.mStart)]
                                                                                  : mRenderParams.mGlyphColor;
        for (const TextRect& r : span.bounds)
        {
            batcher.SetTexture(0, texture);
            SetQuadEffect(batcher);
            batcher.AddQuad(QuadAt(m, (r.mMinX + r.mMaxX) * 0.5f, (r.mMinY + r.mMaxY) * 0.5f, r.mMaxX - r.mMinX,
                                   r.mMaxY - r.mMinY, span.mImageRotation),
                            colour, uv);
            added = true;
        }
    }
    if (added)
        batcher.Flush();
}
