#pragma once
// Turns laid-out text into glyph quads and draws them with a font's pages and the distance-field shaders.
// A build writes the quads of each font a text uses into its own stream (the text's font and up to three
// fallbacks: a draw binds the pages of one font) and hands back one vertex buffer a stream, which the text
// node keeps until its text changes. The layout itself (line breaking, alignment, markup, measuring, caret
// and hit tests) is the same pass run with different switches; see text_layout.h. Main thread only: the
// streams are scratch state of one build at a time.

#include "game/render/text_layout.h"
#include "game/render/text_render_params.h"
#include "mathlib/matrix4.h"
#include "systemlib/resource_manager.h"

#include <cstdint>
#include <memory>
#include <vector>

class AtlasManager;
class BitmapFont;
class BitmapFontManager;
struct FontGlyph;
class GameRenderer;

// The layout "BitmapFontRendererVD", 32 bytes.
struct FontVertex
{
    float x, y;
    float mPage;
    float mEdgeThreshold;
    float mOutlineThreshold;
    uint32_t mColor;
    int16_t u, v;
    uint32_t mChannelMask;
};
static_assert(sizeof(FontVertex) == 32);

// One build's vertex buffers, entry i for stream i: -1 buffers for empty streams.
struct TextGeometry
{
    static constexpr int32_t kStreamCount = 4;
    ResourceHandle mFonts[kStreamCount] = {-1, -1, -1, -1};
    ResourceHandle mVertexBuffers[kStreamCount] = {-1, -1, -1, -1};
    uint32_t mVertexCounts[kStreamCount] = {};
};

class ITextRenderer
{
public:
    virtual ~ITextRenderer() = default;
    virtual void RenderDebugText(TextRenderParams& params, const float position[3], const char* text) = 0;
    virtual void BuildTextGeometry(const TextRenderParams& params, const std::vector<uint32_t>& codePoints,
                                   TextGeometry& geometry) = 0;
    virtual void DrawTextGeometry(const zarn::Matrix4& world, TextRenderParams& params,
                                  const std::vector<ResourceHandle>& pages, ResourceHandle vertexBuffer,
                                  uint32_t firstVertex, uint32_t vertexCount) = 0;
};

class BitmapFontRenderer final : public ITextRenderer
{
public:
    static constexpr int32_t kStreamCount = TextGeometry::kStreamCount;
    // 32,768 quads a stream.
    static constexpr uint32_t kStreamVertices = 196608;
    // Characters one full layout places at most.
    static constexpr uint32_t kMaxCharacters = 32768;
    static constexpr const char* kVertexDescriptionName = "BitmapFontRendererVD";
    static constexpr const char* kVertexBufferName = "BitmapFontRendererVB";
    static constexpr const char* kFontEffectName = "shaders/font_sdf.qsh";
    static constexpr const char* kUIEffectName = "shaders/ui.qsh";
    static constexpr const char* kGradientEffectName = "shaders/font_sdf_gradient.qsh";
    // The same glyphs for fonts of one page: they read that page alone.
    static constexpr const char* kOnePageFontEffectName = "shaders/font_sdf_one_page.qsh";
    static constexpr const char* kOnePageGradientEffectName = "shaders/font_sdf_gradient_one_page.qsh";

    // The atlas manager resolves inline images of atlas regions; without one they take no room.
    BitmapFontRenderer(GameRenderer* renderer, BitmapFontManager* fonts, AtlasManager* atlases);
    ~BitmapFontRenderer() override;
    BitmapFontRenderer(const BitmapFontRenderer&) = delete;
    BitmapFontRenderer& operator=(const BitmapFontRenderer&) = delete;

    // Draws stream 0 of the text facing the viewer at the position; the buffer is given back at once.
    void RenderDebugText(TextRenderParams& params, const float position[3], const char* text) override;
    // Nothing for an empty text or a missing font: the geometry is left as it was.
    void BuildTextGeometry(const TextRenderParams& params, const std::vector<uint32_t>& codePoints,
                           TextGeometry& geometry) override;
    void DrawTextGeometry(const zarn::Matrix4& world, TextRenderParams& params,
                          const std::vector<ResourceHandle>& pages, ResourceHandle vertexBuffer,
                          uint32_t firstVertex, uint32_t vertexCount) override;

    // The stream of a font, claiming a free one; -1 when four other fonts hold them.
    int32_t SelectStream(ResourceHandle font);
    // Six vertices BL, TL, BR, TL, TR, BR; texture {u0, vBottom, u1, vTop}. A stream that is full takes
    // nothing more.
    void EmitGlyphQuad(int32_t stream, const float corners[4][2], const float texture[4], uint32_t page,
                       float edgeThreshold, float outlineThreshold, uint32_t color, uint32_t channelMask);

    // The layout pass and its queries (text_layout.cpp).
    void LayoutText(const BitmapFont& font, const TextRenderParams& params, TextLayoutState& state,
                    uint32_t limit, float anchorX, float anchorY);
    void LayoutLine(const BitmapFont& font, const TextRenderParams& params, TextLayoutState& state, uint32_t limit);
    bool LayoutWord(const BitmapFont& font, const TextRenderParams& params, TextLayoutState& state, uint32_t limit);
    bool PlaceCharacter(const BitmapFont& font, const TextRenderParams& params, uint32_t codePoint,
                        TextLayoutState& state, uint32_t limit, bool force);
    // The quads of a glyph placed at the pen, in the span's colour, slant, weight and shadow; the glyph's box
    // goes to the underlines and links over it. Only a pass that draws gets here.
    void EmitGlyph(const BitmapFont& font, const BitmapFont& glyphFont, const FontGlyph& glyph,
                   const TextRenderParams& params, const TextLayoutState& state, int32_t stream, float em, float scale,
                   const TextRect& box);
    static bool CanBreakAt(const TextLayoutState& state);

    // Width and height of the text's measuring pass; optionally its (min x, top).
    void MeasureString(const BitmapFont& font, const std::vector<uint32_t>& codePoints,
                       const TextRenderParams& params, float size[2], float topLeft[2] = nullptr);
    // The laid-out text's (min x, min y, max x, max y), padded by the outline; optionally origin, caret and
    // line count.
    TextRect MeasureBounds(const BitmapFont& font, const std::vector<uint32_t>& codePoints,
                           const TextRenderParams& params, float origin[2] = nullptr, float caret[2] = nullptr,
                           uint32_t* lines = nullptr);
    TextRect MeasureRange(const BitmapFont& font, const std::vector<uint32_t>& codePoints, uint32_t start,
                          uint32_t end, const TextRenderParams& params, float origin[2] = nullptr,
                          float caret[2] = nullptr, uint32_t* lines = nullptr);
    void GetCaretPosition(const BitmapFont& font, const std::vector<uint32_t>& codePoints, uint32_t start,
                          uint32_t index, const TextRenderParams& params, float caret[2]);
    // The index of the character under the point, -1 below every line; 0 for an empty text or no font.
    int32_t HitTestIndex(const TextRenderParams& params, const std::vector<uint32_t>& codePoints, float x, float y,
                         bool firstLine);

    BitmapFontManager* GetFontManager() const { return mFonts; }
    ResourceHandle GetUIEffect() const { return mUIEffect; }
    // On by default: text of a one-page font is drawn with the one-page effects. Off, every font takes the
    // effects that pick the page by the glyph (the tests draw both ways).
    void SetOnePageEffectsEnabled(bool enabled) { mOnePageEffectsEnabled = enabled; }
    ResourceHandle GetVertexDescription() const { return mVertexDescription; }
    // The stream's vertices written by the last build, for the tests and the debug text.
    const FontVertex* GetStream(int32_t stream) const { return mStreams[stream].get(); }
    uint32_t GetStreamCount(int32_t stream) const { return mWritten[stream]; }
    ResourceHandle GetStreamFont(int32_t stream) const { return mStreamFonts[stream]; }

private:
    struct FreeStream
    {
        void operator()(FontVertex* vertices) const;
    };

    void ResetStreams(ResourceHandle font);
    // The image's size in pixels; false when it cannot be resolved.
    bool GetImageSize(const TextMarkupSpan& span, float& width, float& height);

    std::unique_ptr<FontVertex, FreeStream> mStreams[kStreamCount];
    uint32_t mWritten[kStreamCount] = {};
    ResourceHandle mStreamFonts[kStreamCount] = {-1, -1, -1, -1};
    GameRenderer* mRenderer;
    BitmapFontManager* mFonts;
    AtlasManager* mAtlases;
    ResourceHandle mFontEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mUIEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mGradientEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mOnePageFontEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mOnePageGradientEffect = INVALID_RESOURCE_HANDLE;
    bool mOnePageEffectsEnabled = true;
    ResourceHandle mVertexDescription = INVALID_RESOURCE_HANDLE;
};
