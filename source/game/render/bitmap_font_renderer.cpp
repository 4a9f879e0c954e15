/*
 * Runs the text layout to fill per-font vertex streams, copies out their state as vertex buffers
 * and draws those with the font's pages bound. A build resets the streams, lets the layout write
 * quads into them and creates one buffer for each stream that received vertices; drawing is a
 * separate call that takes one such buffer and the pages of its font. Debug text does both steps
 * in one call and keeps nothing. Both paths share the same streams, so each build overwrites the
 * vertices of the one before.
 */
#include "game/render/bitmap_font_renderer.h"

#include "game/render/arabic_shaper.h"
#include "game/render/bitmap_font.h"
#include "game/render/bitmap_font_manager.h"
#include "game/render/brightness_map.h"
#include "gamelib/game_renderer.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/effect_manager.h"
#include "renderlib/vertex_description.h"
#include "util/string_hash.h"

#include <cstdlib>

namespace
{

const uint32_t kColorMat = HashString("color_mat");
const uint32_t kOutlineColor = HashString("outlinecolor");
const uint32_t kParams = HashString("params");
constexpr uint32_t kPageSamplerFlags = 42;
constexpr uint32_t kGradientSamplerFlags = 1386;
constexpr int32_t kBlendAlpha = 3;
constexpr int32_t kTriangleList = 6;
constexpr int32_t kDynamicUsage = 10;

// The lowest byte becomes the first component: 0xFF000080 gives {0.502, 0, 0, 1}. The caller must
// pop the constant under the same hash after its draw.
void PushColor(GameRenderer& renderer, uint32_t hash, uint32_t rgba)
{
    const float color[4] = {float(rgba & 0xFFu) / 255.0f, float((rgba >> 8) & 0xFFu) / 255.0f,
                            float((rgba >> 16) & 0xFFu) / 255.0f, float((rgba >> 24) & 0xFFu) / 255.0f};
    renderer.PushNamedShaderConstant(hash, 4, color);
}

// Page i goes to texture slot i, because each vertex names its page by that index.
void BindPages(GameRenderer& renderer, const std::vector<ResourceHandle>& pages)
{
    for (size_t i = 0; i < pages.size() && i < size_t(BitmapFont::kMaxPages); ++i)
        renderer.SetTexture(int32_t(i), pages[i], kPageSamplerFlags);
}

// The one-page form where it applies and loaded, else the form that picks the page by the glyph.
ResourceHandle PickEffect(bool onePage, ResourceHandle onePageEffect, ResourceHandle effect)
{
    return onePage && onePageEffect != INVALID_RESOURCE_HANDLE ? onePageEffect : effect;
}

} // namespace

// The streams come from calloc, so they need free rather than the default delete.
void BitmapFontRenderer::FreeStream::operator()(FontVertex* vertices) const
{
    std::free(vertices);
}

BitmapFontRenderer::BitmapFontRenderer(GameRenderer* renderer, BitmapFontManager* fonts, AtlasManager* atlases)
    : mRenderer(renderer), mFonts(fonts), mAtlases(atlases)
{
    // Zeroed pages are only touched as a build reaches them.
    for (auto& stream : mStreams)
        stream.reset(static_cast<FontVertex*>(std::calloc(kStreamVertices, sizeof(FontVertex))));
    // Without a renderer the handles stay invalid, but the streams exist and a layout can still
    // fill them. Each stream takes 196608 * 32 bytes, 6 MiB, so the four reserve 24 MiB.
    if (mRenderer == nullptr)
        return;
    if (VertexDescriptionManager* descriptions = mRenderer->GetVertexDescriptionManager())
    {
        // Order and sizes mirror FontVertex: 8 bytes of position, 12 for page and the two
        // thresholds, 4 of colour, 4 of texture coordinates and 4 of channel mask, 32 in all. A
        // change to the struct needs the same change here.
        auto* description = new VertexDescription;
        description->AddAttribute(VertexAttribute_Position, VertexElement_Float, 2);
        description->AddAttribute(VertexAttribute_TexCoord1, VertexElement_Float, 3);
        description->AddAttribute(VertexAttribute_Color0, VertexElement_Uint8Normalized, 4);
        description->AddAttribute(VertexAttribute_TexCoord0, VertexElement_Int16Normalized, 2);
        description->AddAttribute(VertexAttribute_TexCoord2, VertexElement_Uint8Normalized, 4);
        mVertexDescription = descriptions->AddByName(description, kVertexDescriptionName);
    }
    if (EffectManager* effects = mRenderer->GetEffectManager())
    {
        mFontEffect = effects->Load(kFontEffectName, true, false);
        mUIEffect = effects->Load(kUIEffectName, true, false);
        mGradientEffect = effects->Load(kGradientEffectName, true, false);
        mOnePageFontEffect = effects->Load(kOnePageFontEffectName, true, false);
        mOnePageGradientEffect = effects->Load(kOnePageGradientEffectName, true, false);
    }
}

BitmapFontRenderer::~BitmapFontRenderer()
{
    if (mRenderer == nullptr)
        return;
    if (VertexDescriptionManager* descriptions = mRenderer->GetVertexDescriptionManager())
        descriptions->Release(mVertexDescription);
    if (EffectManager* effects = mRenderer->GetEffectManager())
        for (ResourceHandle effect :
             {mFontEffect, mUIEffect, mGradientEffect, mOnePageFontEffect, mOnePageGradientEffect})
            effects->Release(effect);
}

// Only counts and owners are cleared; old vertices stay until overwritten. Stream 0 is reserved
// for the text's own font, which debug text relies on, and the other three stay free for fallback
// fonts to claim.
void BitmapFontRenderer::ResetStreams(ResourceHandle font)
{
    for (int32_t i = 0; i < kStreamCount; ++i)
    {
        mWritten[i] = 0;
        mStreamFonts[i] = INVALID_RESOURCE_HANDLE;
    }
    mStreamFonts[0] = font;
}

void BitmapFontRenderer::BuildTextGeometry(const TextRenderParams& params, const std::vector<uint32_t>& codePoints,
                                           TextGeometry& geometry)
{
    const BitmapFont* font = mFonts != nullptr ? mFonts->GetResource(params.m_font) : nullptr;
    if (codePoints.empty() || font == nullptr)
        return;
    ResetStreams(params.m_font);
    // The state spans the whole text. With emit set, the pass writes quads into mStreams and their
    // vertex counts into mWritten.
    TextLayoutState state(codePoints, 0, uint32_t(codePoints.size()), params.mRightToLeft);
    state.emit = true;
    state.color = params.mGlyphColor;
    LayoutText(*font, params, state, kMaxCharacters, 0.0f, 0.0f);
    for (int32_t i = 0; i < kStreamCount; ++i)
    {
        // Handles already in the geometry are overwritten, not released, so a caller that builds
        // again has to give back its earlier buffers itself.
        geometry.mFonts[i] = mStreamFonts[i];
        geometry.mVertexBuffers[i] = INVALID_RESOURCE_HANDLE;
        geometry.mVertexCounts[i] = 0;
        if (mWritten[i] == 0 || mRenderer == nullptr)
            continue;
        geometry.mVertexBuffers[i] = mRenderer->CreateVertexBuffer(
            kDynamicUsage, mWritten[i], sizeof(FontVertex), mStreams[i].get(), kVertexBufferName, mVertexDescription);
        // The count stays 0 when the buffer could not be created, so a count above 0 implies a
        // valid buffer. Ten quads give a count of 60.
        if (geometry.mVertexBuffers[i] != INVALID_RESOURCE_HANDLE)
            geometry.mVertexCounts[i] = mWritten[i];
    }
}

// The pages must belong to the font whose stream filled the vertex buffer, since the vertices hold
// indices into that list. Texture bindings and pushed constants are restored at the end; blend
// mode, colour write, effect and vertex buffer stay as set here.
void BitmapFontRenderer::DrawTextGeometry(const zarn::Matrix4& world, TextRenderParams& params,
                                          const std::vector<ResourceHandle>& pages, ResourceHandle vertexBuffer,
                                          uint32_t firstVertex, uint32_t vertexCount)
{
    if (mRenderer == nullptr)
        return;
    GameRenderer& renderer = *mRenderer;
    renderer.SetColorWrite(true);
    renderer.SetBlendMode(kBlendAlpha);
    renderer.PushNamedShaderConstantMatrix(kColorMat, params.mColorTransform.GetMatrix());
    PushColor(renderer, kOutlineColor, params.mOutlineColor);
    // Taken before the pages are bound, so that the bindings put back after the draw are the
    // caller's.
    TextureBinding saved[kTextureSlotCount];
    renderer.GetTextureBindings(saved);
    BindPages(renderer, pages);
    renderer.SetVertexBuffer(vertexBuffer);
    const BrightnessMap* map = params.mBrightnessMap;
    const bool gradient = map != nullptr && map->IsSet();
    // A font keeps only glyphs of the pages it has, so every glyph of a one-page font lies on page 0.
    const bool onePage = mOnePageEffectsEnabled && pages.size() == 1;
    if (gradient)
    {
        renderer.PushNamedShaderConstant(kParams, 4, map->GetParams());
        renderer.SetTexture(7, map->GetTextureHandle(), kGradientSamplerFlags);
        renderer.SetEffect(PickEffect(onePage, mOnePageGradientEffect, mGradientEffect));
    }
    else
        renderer.SetEffect(PickEffect(onePage, mOnePageFontEffect, mFontEffect));
    renderer.DrawRange(world, firstVertex, vertexCount, kTriangleList);
    renderer.SetTextureBindings(saved);
    // Pops mirror the pushes in reverse order, and kParams was pushed only for a gradient.
    if (gradient)
        renderer.PopNamedShaderConstant(kParams);
    renderer.PopNamedShaderConstant(kOutlineColor);
    renderer.PopNamedShaderConstant(kColorMat);
}

void BitmapFontRenderer::RenderDebugText(TextRenderParams& params, const float position[3], const char* text)
{
    const BitmapFont* font = mFonts != nullptr ? mFonts->GetResource(params.m_font) : nullptr;
    if (text == nullptr || text[0] == '\0' || font == nullptr || mRenderer == nullptr)
        return;
    std::vector<uint32_t> codePoints;
    bool decodedRightToLeft = false;
    ArabicShaper::DecodeUtf8(text, codePoints, decodedRightToLeft);
    // This discards the counts and stream fonts of the last build; buffers already created from it
    // are separate handles.
    ResetStreams(params.m_font);
    // The direction comes from the params; the one reported by the decoder is not used.
    TextLayoutState state(codePoints, 0, uint32_t(codePoints.size()), params.mRightToLeft);
    state.emit = true;
    state.color = params.mGlyphColor;
    LayoutText(*font, params, state, kMaxCharacters, 0.0f, 0.0f);
    // Only the text's own font is drawn here: glyphs of fallbacks do not show in debug text.
    if (mWritten[0] == 0)
        return;
    GameRenderer& renderer = *mRenderer;
    const ResourceHandle buffer = renderer.CreateVertexBuffer(kDynamicUsage, mWritten[0], sizeof(FontVertex),
                                                              mStreams[0].get(), kVertexBufferName, mVertexDescription);
    // No constant has been pushed yet, so this exit has nothing to pop.
    if (buffer == INVALID_RESOURCE_HANDLE)
        return;
    renderer.SetVertexBuffer(buffer);
    BindPages(renderer, font->GetPages());
    // This effect picks the page by the glyph, so it serves fonts of one page and of several.
    renderer.SetEffect(mFontEffect);
    // The view's rotation undone: the text faces the viewer wherever it stands.
    zarn::Matrix4 world;
    // Swapping rows and columns inverts a pure rotation, so world entry 1 takes view entry 4. Only
    // the upper 3x3 part is copied, which leaves the view's translation out.
    if (const zarn::Matrix4* view = renderer.GetCurrentMatrix(GameRenderer::Matrix_View))
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                world[row * 4 + column] = (*view)[column * 4 + row];
    // The position fills the last entry of each of the first three rows.
    world[3] = position[0];
    world[7] = position[1];
    world[11] = position[2];
    renderer.SetBlendMode(kBlendAlpha);
    // Colour 0 pushes four zeros, so the outline colour in the params has no effect on debug text.
    PushColor(renderer, kOutlineColor, 0);
    renderer.DrawRange(world, 0, mWritten[0], kTriangleList);
    if (VertexBufferManager* buffers = renderer.GetVertexBufferManager())
        buffers->Release(buffer);
    renderer.PopNamedShaderConstant(kOutlineColor);
}
