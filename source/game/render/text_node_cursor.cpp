// The text node's edit cursor: where it stands, how a single-line field scrolls to keep it in view, how it
// moves between lines, and which character or link lies under a point.

#include "game/render/text_node.h"

#include "game/render/batcher.h"
#include "game/render/bitmap_font.h"
#include "game/render/graph_renderer.h"
#include "gamelib/game_renderer.h"
#include "util/multibyte_string.h"

#include <algorithm>

namespace
{

// These constants carry alpha in the top byte, then red, green and blue, so 0xFF6495ED is 100,
// 149, 237. The link and glyph colours of the node keep red in the lowest byte instead, so the two
// kinds cannot be swapped.
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kCornflowerBlue = 0xFF6495EDu;
constexpr uint32_t kMagenta = 0xFFFF00FFu;
constexpr float kCrossHalfSize = 5.0f;

// The arms are added to a point that is already transformed, so a cross spans ten units whatever
// scale the node has.
void Cross(GraphRenderer& graph, const zarn::Vector3& p, uint32_t colour)
{
    graph.AddLine(GraphLine{p.x - kCrossHalfSize, p.y, p.z, p.x + kCrossHalfSize, p.y, p.z, colour});
    graph.AddLine(GraphLine{p.x, p.y - kCrossHalfSize, p.z, p.x, p.y + kCrossHalfSize, p.z, colour});
}

// The smallest value in [low, high] for which fits holds, given that it holds at high and, once it holds,
// for every larger value.
template <typename Fits> uint32_t SmallestFitting(uint32_t low, uint32_t high, Fits fits)
{
    // The value at high is taken to fit without being tested. Since middle is always below high,
    // either branch shrinks the interval, and the loop ends with low equal to high.
    while (low < high)
    {
        const uint32_t middle = low + (high - low) / 2;
        if (fits(middle))
            high = middle;
        else
            low = middle + 1;
    }
    return high;
}

} // namespace

// The clamps run in this order to give scroll offset <= cursor <= length, the range that
// MeasureRange is then given. The caret is therefore relative to the first character shown, not to
// the start of the text.
void TextNode::MeasureCursor(const BitmapFont& font)
{
    const uint32_t count = uint32_t(mCodePoints.size());
    mCursorIndex = std::min(mCursorIndex, count);
    mScrollOffset = std::min(mScrollOffset, mCursorIndex);
    mFonts->MeasureRange(font, mCodePoints, mScrollOffset, mCursorIndex, mRenderParams, mCursorOrigin, mCursorCaret);
    mCursorRect = TextRect{mCursorOrigin[0], mCursorOrigin[1], mCursorOrigin[0] + mCursorCaret[0],
                           mCursorOrigin[1] + mCursorCaret[1]};
    mCursorHeight = mRenderParams.mSize;
    mCursorWidth = 0.1f * mRenderParams.mSize;
}

// Works in three steps: pull the start left if there is spare room, push it right until the
// cursor's character fits, then cut the end. The examples below take characters 10 wide and a
// region 45 wide.
void TextNode::ScrollToCursor(const BitmapFont& font, std::vector<uint32_t>& visible)
{
    // Measuring with the real region could let its limits affect the result, so the widths come
    // from a copy without limits.
    TextRenderParams unbounded = mRenderParams;
    unbounded.mRegionWidth = FLT_MAX;
    unbounded.mRegionHeight = FLT_MAX;
    const float region = mRenderParams.mRegionWidth;
    const uint32_t count = uint32_t(mCodePoints.size());
    std::vector<uint32_t> run;
    // Needs from <= to <= the text's length, since both become iterators into the code points. The
    // run buffer is shared by the calls to avoid allocating for each probe.
    const auto width = [&](uint32_t from, uint32_t to)
    {
        run.assign(mCodePoints.begin() + from, mCodePoints.begin() + to);
        float size[2] = {};
        mFonts->MeasureString(font, run, unbounded, size);
        return size[0];
    };
    const uint32_t before = mScrollOffset;
    uint32_t offset = std::min(mScrollOffset, count);
    const uint32_t cursor = std::min(mCursorIndex, count);
    // A tail that fits with room to spare lets the field scroll back as far as the text still fits.
    if (offset > 0 && width(offset, count) < region)
        offset = SmallestFitting(0, offset, [&](uint32_t start) { return width(start, count) <= region; });
    // The characters up to and with the cursor's must fit; the start moves right until they do.
    const uint32_t through = std::min(cursor + 1, count);
    // With the start at 0 and the cursor at 6, seven characters need 70, so the start moves to 3,
    // where four need 40. The search stops at the cursor itself, so a single character wider than
    // the region cannot push the start past it.
    if (offset < through && width(offset, through) > region)
        offset = SmallestFitting(offset, std::max(offset, cursor),
                                 [&](uint32_t start) { return width(start, through) <= region; });
    // Stored before the cursor is measured again below, because MeasureCursor reads the start from
    // this field.
    mScrollOffset = offset;
    // What follows is cut where the region ends.
    uint32_t end = count;
    if (width(offset, count) > region)
    {
        // Grows the end by halving steps. With eight characters from 0, step 8 is too wide, step 4
        // fits once, and steps 2 and 1 then fail, which leaves the end at 4. The bound on count
        // keeps the iterators valid.
        end = offset;
        for (uint32_t step = count - offset; step > 0; step /= 2)
            while (end + step <= count && width(offset, end + step) <= region)
                end += step;
    }
    visible.assign(mCodePoints.begin() + offset, mCodePoints.begin() + end);
    // The cursor was measured from where the field started before: it follows the field at once.
    if (mScrollOffset != before)
        MeasureCursor(font);
}

// Moves the caret's tip from region space, whose origin is a corner, to node space, whose origin
// is the centre. A tip at (30, 20) in a 200 x 40 region at size 10 gives 30 - 100 + 1 = -69 and 20
// - 20 - 5 = -5.
void TextNode::GetCursorPoint(float point[2])
{
    // The layout comes first: it refreshes the cursor's measurements, and GetRegionSize would
    // measure an auto-sized region without its width limit while the layout is dirty.
    RebuildLayout();
    float p[2] = {0.0f, 0.0f};
    if (mCursorVisible)
    {
        p[0] = mCursorOrigin[0] + mCursorCaret[0];
        p[1] = mCursorOrigin[1] + mCursorCaret[1];
    }
    float region[2];
    GetRegionSize(region);
    point[0] = p[0] - region[0] * 0.5f + mCursorWidth;
    point[1] = p[1] - region[1] * 0.5f - mCursorHeight * 0.5f;
}

// Adding half the region undoes the centring that GetCursorPoint applies. Without a font renderer
// the answer is index 0.
int32_t TextNode::GetCursorAtLocalPoint(float x, float y, bool firstLine)
{
    RebuildLayout();
    float region[2];
    GetRegionSize(region);
    return mFonts != nullptr
               ? mFonts->HitTestIndex(mRenderParams, mCodePoints, x + region[0] * 0.5f, y + region[1] * 0.5f, firstLine)
               : 0;
}

int32_t TextNode::GetVerticalCursorMove(int32_t index, bool up)
{
    RebuildLayout();
    const BitmapFont* font = Font();
    if (font == nullptr)
        return 0;
    // A negative index is measured as 0.
    float caret[2] = {};
    mFonts->GetCaretPosition(*font, mCodePoints, 0, uint32_t(std::max(index, 0)), mRenderParams, caret);
    const float size = mRenderParams.mSize;
    float region[2];
    GetRegionSize(region);
    // Probes half a text size in from the caret and one text size up or down, with y growing
    // upwards. A caret y of 0 in a region 40 high at size 10 gives 35, so the probe is at 45 for
    // up and 25 for down.
    const float x = caret[0] + size * 0.5f;
    const float y = caret[1] + region[1] - size * 0.5f + (up ? size : -size);
    return mFonts->HitTestIndex(mRenderParams, mCodePoints, x, y, false);
}

const TextMarkupSpan* TextNode::HitTest(float worldX, float worldY, bool setHover, std::string* text)
{
    // Reset on every call, before any early return, so a miss leaves no link hovered.
    mHoveredLink = -1;
    RebuildLayout();
    // The bounds start out inverted, with the minimum above the maximum, and stay so until
    // something is placed. The negated form also turns away NaN.
    if (!(mRenderedBounds.mMinX <= mRenderedBounds.mMaxX && mRenderedBounds.mMinY <= mRenderedBounds.mMaxY))
        return nullptr;
    const zarn::Matrix4 world = GetWorldTransform();
    const float halfWidth = mRenderParams.mRegionWidth * 0.5f;
    const float halfHeight = mRenderParams.mRegionHeight * 0.5f;
    for (size_t index = 0; index < mMarkup.size(); ++index)
    {
        const TextMarkupSpan& span = mMarkup[index];
        if (span.mType != TextMarkup_Link)
            continue;
        for (const TextRect& r : span.bounds)
        {
            const zarn::Vector3 lo =
                zarn::Matrix4::TransformPoint(world, {r.mMinX - halfWidth, r.mMinY - halfHeight, 0.0f});
            const zarn::Vector3 hi =
                zarn::Matrix4::TransformPoint(world, {r.mMaxX - halfWidth, r.mMaxY - halfHeight, 0.0f});
            // The minimum edges belong to the rectangle and the maximum edges do not, so a point
            // on an edge shared by two rectangles hits just one. Where links overlap, the earlier
            // span in the markup wins.
            if (!(lo.x <= worldX && worldX < hi.x && lo.y <= worldY && worldY < hi.y))
                continue;
            if (setHover)
                mHoveredLink = int32_t(index);
            if (text != nullptr)
            {
                text->clear();
                // A span may start below 0 or end past the text: -2 to 9 over five code points
                // yields 0 to 4. The 64-bit type lets signed span ends be compared with the
                // length.
                const int64_t count = int64_t(mCodePoints.size());
                for (int64_t i = std::max<int64_t>(span.mStart, 0); i < std::min<int64_t>(span.mEnd, count); ++i)
                    MultiByteString::AppendCodepoint(*text, int32_t(mCodePoints[size_t(i)]));
            }
            // Points into the markup vector, so adding or clearing spans can invalidate it.
            return &span;
        }
    }
    return nullptr;
}

void TextNode::RenderCursor(GraphRenderer* graph, const zarn::Matrix4& m, Batcher* batcher,
                            const SceneScissorRect* scissor)
{
    if (!mShowEditCursor)
        return;
    const float tipX = mCursorOrigin[0] + mCursorCaret[0];
    const float tipY = mCursorOrigin[1] + mCursorCaret[1];
    // The debug lines do not depend on the cursor being visible or having a texture; those checks
    // come after them.
    if (graph != nullptr)
    {
        Cross(*graph, zarn::Matrix4::TransformPoint(m, {mCursorOrigin[0], mCursorOrigin[1], 0.0f}), kBlue);
        Cross(*graph, zarn::Matrix4::TransformPoint(m, {tipX, tipY, 0.0f}), kCornflowerBlue);
        const float x[2] = {mCursorRect.mMinX, mCursorRect.mMaxX};
        const float y[2] = {mCursorRect.mMinY, mCursorRect.mMaxY};
        const zarn::Vector3 c[4] = {
            zarn::Matrix4::TransformPoint(m, {x[0], y[0], 0.0f}), zarn::Matrix4::TransformPoint(m, {x[1], y[0], 0.0f}),
            zarn::Matrix4::TransformPoint(m, {x[1], y[1], 0.0f}), zarn::Matrix4::TransformPoint(m, {x[0], y[1], 0.0f})};
        for (int i = 0; i < 4; ++i)
            graph->AddLine(
                GraphLine{c[i].x, c[i].y, c[i].z, c[(i + 1) % 4].x, c[(i + 1) % 4].y, c[(i + 1) % 4].z, kMagenta});
    }
    if (!mCursorVisible || mTexID == INVALID_RESOURCE_HANDLE || !mDrawCursor || batcher == nullptr)
        return;
    // The quad is placed in the text's own units before m is applied. At size 10 it is scaled by 1
    // and -10 and sits 5 below the caret's tip, the same half height that GetCursorPoint
    // subtracts.
    zarn::Matrix4 place;
    zarn::Matrix4::MakeScaleTranslation(place, {mCursorWidth, -mCursorHeight, 1.0f},
                                        {tipX, tipY - mCursorHeight * 0.5f, 0.0f});
    zarn::Matrix4 quad;
    zarn::Matrix4::Multiply(quad, m, place);
    batcher->SetTexture(0, mTexID);
    batcher->SetColorWrite(true);
    if (scissor != nullptr)
        batcher->SetScissor(scissor->x, scissor->y, scissor->w, scissor->h);
    else
        batcher->ClearScissor();
    SetQuadEffect(*batcher);
    // The cursor takes the glyph colour but not the text's own colour transform.
    cColorTransform neutral;
    batcher->SetColorMatrix(neutral);
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    batcher->AddQuad(quad, mRenderParams.mGlyphColor, whole);
    batcher->Flush();
}
