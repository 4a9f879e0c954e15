/*
 * Draws an animation node by turning its current frame into batched vertex draws, once per copy
 * the current pass needs. Render picks the node matrix, effect, depth, stencil and blend state for
 * the pass, then calls DrawFrame with a DrawContext. DrawFrame walks the frame's elements,
 * resolves each to a build's symbol frame, stacks colour, bloom and parameter values on the
 * batcher around the draw, and recurses into nodes that follow a symbol. The context carries the
 * last bound build and the element counter through that recursion, so pushes and pops must balance
 * at every level.
 */
#include "animlib/anim_file.h"
#include "animlib/anim_manager.h"
#include "animlib/anim_node.h"
#include "animlib/anim_optimization.h"
#include "animlib/fast_anims.h"
#include "renderlib/frame_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace
{

// The values returned by GetCurrentPass, and also the bit positions in the mask that
// GetDrawnPasses builds.
constexpr int32_t kPassShadow = 0;
constexpr int32_t kPassRim = 1;
constexpr int32_t kPassSilhouette = 2;
constexpr int32_t kPassPrimary = 3;
// Stands for "no stencil function" in a DrawContext, and is also the function handed to the
// renderer when Render resets the stencil at its end.
constexpr int32_t kStencilNone = 8;

float Clamp01(float value)
{
    // A NaN fails both comparisons and comes back unchanged.
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

float Channel(uint32_t rgba, int index)
{
    // Index 0 is the lowest byte and 3, the alpha, the highest. The result stays in 0 to 255, so
    // callers divide by 255 themselves: for 0x80402010, index 1 gives 32.
    return float((rgba >> (8 * index)) & 0xFFu);
}

zarn::Matrix4 Diagonal(float x, float y, float z, float w)
{
    // Only the diagonal is written, so this relies on a default Matrix4 being the identity, with
    // zeros everywhere else.
    zarn::Matrix4 m;
    m[0] = x;
    m[5] = y;
    m[10] = z;
    m[15] = w;
    return m;
}

// Rows 0 to 2 zero, row 3 the colour scaled by its alpha and the draw's alpha: a bloom of one flat colour.
zarn::Matrix4 FlatBloom(uint32_t color, float alpha)
{
    zarn::Matrix4 m = zarn::Matrix4::Zero();
    // 65025 is 255 * 255, one factor for the colour channel and one for the colour's alpha byte. A
    // channel of 255 with an alpha byte of 51 and a draw alpha of 0.5 gives 255 * 25.5 / 65025 =
    // 0.1.
    const float h = Channel(color, 3) * alpha / 65025.0f;
    m[12] = Channel(color, 0) * h;
    m[13] = Channel(color, 1) * h;
    m[14] = Channel(color, 2) * h;
    m[15] = alpha;
    return m;
}

bool IsBlack(uint32_t color)
{
    // The alpha byte is masked off: a black with a non-zero alpha still counts as black, and
    // DrawFrame treats that case differently from an alpha of zero.
    return (color & 0x00FFFFFFu) == 0;
}

zarn::Matrix4 Times(const zarn::Matrix4& a, const zarn::Matrix4& b)
{
    // Translations sit in elements 3, 7 and 11, so a product applies its right-hand matrix first:
    // Times(parent, child) places the child inside the parent.
    zarn::Matrix4 out;
    zarn::Matrix4::Multiply(out, a, b);
    return out;
}

// The scene graph's own test of a hidden ancestor.
bool HiddenInHierarchy(const SceneGraphNode* node)
{
    // The walk starts at the node itself, so its own flag counts too; a null node is not hidden.
    for (; node != nullptr; node = node->GetParent())
        if (node->mHidden)
            return true;
    return false;
}

FastAnimVector Vec(const float v[4])
{
    return {v[0], v[1], v[2], v[3]};
}

// Made whole in one go: an identity made first and then written over costs twice the stores.
zarn::Matrix4 MatrixOfTransform(const float t[6])
{
    // The six values run by columns: t[0] and t[1] are the first column, t[2] and t[3] the second,
    // t[4] and t[5] the x and y translation. Z passes through unchanged, and an element adds no z
    // of its own.
    return zarn::Matrix4{
        {t[0], t[2], 0.0f, t[4], t[1], t[3], 0.0f, t[5], 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}};
}

// The transform the element keeps widened: the halves are widened again only when they are no longer the ones
// the kept floats came from.
const float* KeptElementTransform(const AnimElement& element)
{
    // The cache is written although the element is const, so drawing a frame can modify it.
    // Comparing the halves as bytes notices a transform edited in place without anyone having to
    // invalidate the cache.
    AnimElement::Kept& kept = element.mKept;
    if (std::memcmp(kept.mHalves, element.mTransform, sizeof(kept.mHalves)) != 0)
    {
        HalvesToFloats(element.mTransform, kept.mTransform);
        std::memcpy(kept.mHalves, element.mTransform, sizeof(kept.mHalves));
    }
    return kept.mTransform;
}

} // namespace

zarn::Matrix4 AnimElementMatrix(const AnimElement& element)
{
    // Widens the halves on each call and leaves the element's cache alone; DrawFrame takes this
    // path when kept lookups are off.
    float t[6];
    HalvesToFloats(element.mTransform, t);
    return MatrixOfTransform(t);
}

// Resolves a symbol to the build that draws it and to the frame within that build. The frame comes
// back null when there is no build, so a caller must test it before drawing; a null kept selects
// the lookup without a cache.
Build* AnimNode::FindSymbolFrame(uint32_t symbol, uint32_t frameNumber, KeptSymbolFrame* kept,
                                 const BuildFrame*& frame, bool& overridden) const
{
    const auto find = [&](const Build* build, uint32_t hash)
    {
        if (build == nullptr)
            return static_cast<const BuildFrame*>(nullptr);
        return kept != nullptr ? build->FindSymbolFrame(hash, frameNumber, *kept) : build->FindSymbolFrame(hash, frameNumber);
    };
    auto it = mSymbolOverrides.empty() ? mSymbolOverrides.end() : mSymbolOverrides.find(symbol);
    // An override entry may carry only light, bloom or colour changes. Without the symbol flag it
    // does not replace the art, and the lookup falls through to the node's own build.
    if (it != mSymbolOverrides.end() && (it->second.mFlags & AnimOverride_Symbol) != 0)
    {
        overridden = true;
        Build* build = it->second.mOverrideBuild;
        // Build and symbol hash are both replaced, while the frame number stays the element's own.
        frame = find(build, it->second.mOverrideSymbol.GetHash());
        return build;
    }
    overridden = false;
    frame = find(mCurrentBuild, symbol);
    return mCurrentBuild;
}

// The identity times m is m itself, to the bit, when every element of m is finite and none is -0 (the zero
// products may only turn -0 into +0): most elements draw without a colour of their own, and their product
// with the node's colour matrix is then the node's matrix.
bool IdentityTimesIsItself(const zarn::Matrix4& m)
{
#if defined(__SSE2__) || defined(_M_X64)
    // By the bits, four elements at a time: an exponent of all ones is an infinity or a NaN.
    const __m128i exponent = _mm_set1_epi32(0x7F800000);
    // The bit pattern of -0. A float comparison could not single it out, because -0 equals +0
    // there.
    const __m128i negativeZero = _mm_set1_epi32(int32_t(0x80000000u));
    // Gathers a mark for each offending lane over the four rows, so a single bad element anywhere
    // makes the final mask non-zero.
    __m128i special = _mm_setzero_si128();
    for (int row = 0; row < 4; ++row)
    {
        const __m128i v = _mm_castps_si128(_mm_loadu_ps(&m.mElements[row * 4]));
        // 1.0 is 0x3F800000, which masked is not 0x7F800000, so it passes; an infinity or a NaN
        // keeps all eight exponent bits and is marked. Either would turn the product's zero terms
        // into NaN.
        special = _mm_or_si128(special, _mm_cmpeq_epi32(_mm_and_si128(v, exponent), exponent));
        special = _mm_or_si128(special, _mm_cmpeq_epi32(v, negativeZero));
    }
    return _mm_movemask_epi8(special) == 0;
#else
    // Makes the same two tests one word at a time, and must give the same answer as the vector
    // path.
    uint32_t bits[16];
    std::memcpy(bits, &m, sizeof(bits));
    bool plain = true;
    for (uint32_t value : bits)
        plain &= (value & 0x7F800000u) != 0x7F800000u && value != 0x80000000u;
    return plain;
#endif
}

bool IsIdentityMatrix(const zarn::Matrix4& m)
{
#if defined(__SSE2__) || defined(_M_X64)
    // Compared as floats: a -0 off the diagonal is accepted as zero and a NaN anywhere fails. All
    // four lanes must survive the four rows for the mask to be 0xF.
    __m128 same = _mm_cmpeq_ps(_mm_loadu_ps(&m.mElements[0]), _mm_setr_ps(1.0f, 0.0f, 0.0f, 0.0f));
    same = _mm_and_ps(same, _mm_cmpeq_ps(_mm_loadu_ps(&m.mElements[4]), _mm_setr_ps(0.0f, 1.0f, 0.0f, 0.0f)));
    same = _mm_and_ps(same, _mm_cmpeq_ps(_mm_loadu_ps(&m.mElements[8]), _mm_setr_ps(0.0f, 0.0f, 1.0f, 0.0f)));
    same = _mm_and_ps(same, _mm_cmpeq_ps(_mm_loadu_ps(&m.mElements[12]), _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f)));
    return _mm_movemask_ps(same) == 0xF;
#else
    return m == zarn::Matrix4();
#endif
}

// What one Render call shares with DrawFrame and its recursion into followers. The matrix pointers
// refer to locals of Render and hold only while the copy being drawn is in progress.
struct AnimNode::DrawContext
{
    FrameRenderer* mRenderer = nullptr;
    FastAnims* mBatcher = nullptr;
    // The build whose textures were bound last and whose vertices are drawn. Null at the start of
    // each copy, so the first element with a build binds again.
    const Build* mTracker = nullptr;
    // The node's matrix of the copy drawn, and the shadow's second one (null outside the shadow pass): pointers,
    // so that a context costs no matrices of its own.
    const zarn::Matrix4* mMatrix = nullptr;
    const zarn::Matrix4* mSecond = nullptr;
    // mMatrix's columns for the products with the node's own elements, with kept lookups; null otherwise.
    const zarn::PlanarProducts* mPlanar = nullptr;
    bool mHasColorParams = false;
    FastAnimVector mColorParams;
    int32_t mStencilFunction = kStencilNone;
    // -1 asks for a reference per element, mElementCounter + 50; any other value is used for all
    // elements alike.
    int32_t mStencilReference = -1;
    // Counts elements that had a symbol frame, followers' included. It is not reset between
    // copies, so a second copy's references continue after the first's.
    int32_t mElementCounter = 0;
    bool mPrimary = false;
    bool mShadow = false;
};

// A mask with bit n set for each pass n the node may draw in. It must agree with the early return
// in Render, or a pass could be skipped that Render would have drawn.
uint8_t AnimNode::GetDrawnPasses() const
{
    if (mDrawnByLeader || mCurrentAnim == nullptr || mCurrentBuild == nullptr)
        return 0;
    constexpr uint8_t kOptional = (1u << kPassShadow) | (1u << kPassRim) | (1u << kPassSilhouette);
    // Bits outside the three optional passes start set, the primary's among them. A node with only
    // its shadow enabled gives 0xF8 | 1 = 0xF9.
    return uint8_t(~kOptional) | (mShadowEnabled ? 1u << kPassShadow : 0u) | (mRimEnabled ? 1u << kPassRim : 0u) |
           (mSilhouetteMode == 2 ? 1u << kPassSilhouette : 0u);
}

// Draws the node for the host's current pass. All the early returns come before the first state
// change, so a node that does not take part leaves the renderer as it was.
void AnimNode::Render(GameRenderer*, const zarn::Matrix4& world, const SceneRenderView& sceneView, const SceneScissorRect*,
                      uint8_t, int32_t, bool)
{
    const zarn::Matrix4& view = sceneView.mView;
    if (mHost == nullptr)
        return;
    // The passes the node takes no part in first: most nodes are asked in every pass and drawn in one.
    const int32_t pass = mHost->GetCurrentPass();
    if ((pass == kPassSilhouette && mSilhouetteMode != 2) || (pass == kPassShadow && !mShadowEnabled) ||
        (pass == kPassRim && !mRimEnabled) || mDrawnByLeader || mCurrentAnim == nullptr || mCurrentBuild == nullptr)
        return;
    FrameRenderer* renderer = mHost->GetRenderer();
    FastAnims* batcher = mHost->GetFastAnims();
    AnimManager* manager = mHost->GetAnimManager();
    const AnimFrame* frame = GetCurrentFrame();
    if (renderer == nullptr || batcher == nullptr || manager == nullptr || frame == nullptr)
        return;

    mHost->FlushInterfaceBatcher();
    // Colour write and depth write are put back to these values at the end. The depth function is
    // not saved: it ends at 1 whatever it was before.
    const bool savedColorWrite = renderer->GetColorWrite();
    const bool savedDepthWrite = renderer->GetRenderState().mDepth.mWrite;
    renderer->SetColorWrite(mColorWrite);

    zarn::Matrix4 scale = ScaleMatrix(world, mScale[1]);
    // Stands as it is for facing 8, which gets no turn towards the view and no ground projection
    // for its shadow; other facings replace it below.
    zarn::Matrix4 m = scale;
    float shadowBlend[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float squish[4] = {};
    float skew[4] = {};
    mHost->GetShadowValues(squish, skew, shadowBlend);
    if (mFacing != 8)
    {
        if (pass != kPassShadow)
            m = Times(OrientationMatrix(world, view), scale);
        else
        {
            // A shadow lies on the ground, squashed with the distance and skewed with the side it is on.
            const float wx = world[3];
            const float wz = world[11];
            // How far the node's z lies between squish[0] and squish[1], held to 0 to 1. With 10
            // and 30 and a z of 20 this is 0.5, so the height factor below falls midway between
            // squish[2] and squish[3].
            const float t = Clamp01((wz - squish[0]) / (squish[1] - squish[0]));
            zarn::Matrix4 squashed = scale;
            squashed[5] = -(mScale[1] * (squish[2] + (squish[3] - squish[2]) * t));
            zarn::Matrix4 translation;
            zarn::Matrix4::MakeTranslationXYZ(translation, wx, world[7], wz + 0.2f);
            zarn::Matrix4 ground;
            zarn::Matrix4::RotateYThenX90(ground, translation, 0.0f);
            zarn::Matrix4 k;
            float shear = skew[2] + (skew[3] - skew[2]) * Clamp01((wx - skew[0]) / (skew[1] - skew[0]));
            // A negative x scale and mMirrored each flip the picture, so the shear turns over when
            // exactly one of them holds; both together cancel out.
            if ((mScale[0] < 0.0f) != mMirrored)
                shear = -shear;
            k[1] = shear;
            // Read from the right: the shear moves x in proportion to y in the node's own space,
            // then the squash sets the height, then the ground matrix lays it down at the world
            // position. Another order would shear along a different axis.
            m = Times(Times(ground, squashed), k);
        }
    }

    zarn::Matrix4 colorMatrix = mColorTransform.GetMatrix();
    // Slot 1 is the light and slot 3 the alpha; DrawFrame replaces these two per element. Slots 0
    // and 2 are set by pass and by copy below.
    float params[4] = {0.0f, mLightOverride, 0.0f, colorMatrix[15]};
    FastAnimVector colorParams{0.0f, 0.0f, 0.0f, 1.0f};

    if (pass == kPassShadow)
        renderer->SetEffect(manager->GetShadowEffect());
    else if (pass == kPassSilhouette)
        renderer->SetEffect(manager->GetSilhouetteEffect());
    else if (pass == kPassRim)
        renderer->SetEffect(manager->GetRimEffect());
    else if (mBrightnessMap.mSet)
    {
        renderer->SetEffect(mHost->GetBrightnessEffect());
        renderer->SetTexture(3, mBrightnessMap.mTexture, 0x56A);
        // All four parameters are replaced, so with a brightness map slot 3 no longer comes from
        // the colour transform, and the translucency test below reads the map's value. Slot 0 may
        // still be overwritten later.
        std::copy(mBrightnessMap.mValues, mBrightnessMap.mValues + 4, params);
    }
    else
        renderer->SetEffect(mEffect != INVALID_RESOURCE_HANDLE ? mEffect : manager->GetCurrentEffect());

    ResourceHandle sceneTextures[3] = {-1, -1, -1};
    mHost->GetSceneTextures(sceneTextures);
    renderer->SetTexture(4, sceneTextures[0], 0x400);
    // Slot 5 is left as it is when the host has no texture for it, unlike slots 4 and 6, which are
    // set regardless.
    if (sceneTextures[1] != INVALID_RESOURCE_HANDLE)
        renderer->SetTexture(5, sceneTextures[1], 0x400);
    renderer->SetTexture(6, sceneTextures[2], 0x400);
    renderer->SetBlendMode(mBlendMode);
    renderer->SetDepthWrite(false);
    renderer->SetDepthFunc(1);

    uint32_t rimColor = 0;
    float rimPosition[3] = {};
    bool rimLight = false;
    mHost->GetRimLight(rimColor, rimPosition, rimLight);
    // Two flags packed into one number: 1 for the rim light and 2 for the underwater colour, so 3
    // means both. The subtraction of 2 further down removes the second and leaves the first alone.
    float flagValue = (rimLight && mRimEnabled ? 1.0f : 0.0f) + (mColorizeUnderWater ? 2.0f : 0.0f);

    if (mOrientation == 1 || mOrientation == 2)
    {
        if (mClipAtWorldEdge)
        {
            // The drop goes into m before baseY is read from it, so copies that are placed anew
            // from baseY keep it.
            m[7] -= 0.001f;
            renderer->SetDepthFunc(6);
        }
        else if (mOnWater)
        {
            renderer->SetDepthFunc(3);
            if (mColorizeUnderWater)
                flagValue -= 2.0f;
        }
        else
        {
            renderer->SetDepthWrite(false);
            renderer->SetDepthFunc(7);
        }
    }
    else if (mIsBGElement)
    {
        renderer->SetDepthWrite(false);
        renderer->SetDepthFunc(3);
        params[0] = 0.05f;
    }
    else
        renderer->SetDepthFunc(mOnWater ? 3 : 7);

    DrawContext context;
    context.mRenderer = renderer;
    context.mBatcher = batcher;
    if (pass == kPassPrimary)
    {
        // Mode 2 applies to any node here, mode 1 only to one that is not a background element.
        // The fixed reference set below takes the place of the per-element one.
        if (mSilhouetteMode == 2 || (mSilhouetteMode == 1 && !mIsBGElement))
        {
            renderer->SetStencilEnabled(true);
            renderer->SetStencilOp(0, 0, 2);
            context.mStencilFunction = 7;
            context.mStencilReference = mSilhouetteMode == 2 ? 50 : 0;
            params[0] = 0.05f;
        }
    }
    else if (pass == kPassSilhouette)
    {
        renderer->SetColorWrite(true);
        renderer->SetStencilEnabled(true);
        renderer->SetStencilOp(0, 0, 3);
        context.mStencilFunction = 2;
        context.mStencilReference = 0;
        colorParams = {Channel(mSilhouetteColor, 0) / 255.0f, Channel(mSilhouetteColor, 1) / 255.0f,
                       Channel(mSilhouetteColor, 2) / 255.0f, Channel(mSilhouetteColor, 3) / 255.0f};
        params[0] = 0.05f;
    }

    // A first value of -1 means the node has no scissor; the result is kept so that the pop at the
    // end matches the push.
    const bool pushedScissor = mScissor[0] != -1;
    if (pushedScissor)
        renderer->PushScissor(mScissor[0], mScissor[1], mScissor[2], mScissor[3]);

    const bool translucent = params[3] < 1.0f && pass != kPassShadow;
    // The rim pass draws a base and mRimSteps shifted copies, and a translucent node needs one
    // copy more. Three steps give 4 copies, or 5 when translucent. Shadows are exempt from the
    // extra one.
    const int32_t copies = (pass == kPassRim ? mRimSteps + 1 : 1) + (translucent ? 1 : 0);
    if (pass == kPassShadow)
    {
        // Replaces the node's own blend mode set earlier, so this has to come after it.
        renderer->SetBlendMode(6);
        params[0] = 0.05f;
    }

    float blend[4] = {shadowBlend[0], shadowBlend[1], shadowBlend[2], shadowBlend[3]};
    // The second blend value is kept only for orientations 1 and 2.
    if (mOrientation != 1 && mOrientation != 2)
        blend[1] = 0.0f;
    batcher->PushShadowBlend(Vec(blend));
    const bool primary = pass == kPassPrimary;
    // The fade values count only in the primary pass; the others send a fixed pair instead. The
    // last value is -1 for foreground, 1 for background and 0 otherwise, and DrawFrame sets it to
    // -1 for elements overridden to the foreground.
    batcher->PushInstanceFlags({primary ? mFadeValues[0] : -1024.0f, primary ? mFadeValues[1] : -1023.0f, flagValue,
                                mIsFGElement ? -1.0f : (mIsBGElement ? 1.0f : 0.0f)});

    // Taken once, so each rim copy is shifted from the original position and the shifts do not add
    // up.
    const float baseX = m[3];
    const float baseY = m[7];
    const float baseZ = m[11];
    for (int32_t copy = 0; copy < copies; ++copy)
    {
        float copyParams[4] = {params[0], params[1], params[2], params[3]};
        FastAnimVector copyColor = colorParams;
        if (translucent && copy == 0)
        {
            // The first copy writes only the stencil, so the second draws each pixel once.
            renderer->SetColorWrite(false);
            renderer->SetDepthWrite(false);
            renderer->SetStencilEnabled(true);
            renderer->SetStencilOp(0, 0, 2);
            copyParams[0] = 1.0f;
            context.mStencilFunction = 7;
        }
        else if (translucent && copy == 1)
        {
            renderer->SetColorWrite(true);
            renderer->SetDepthWrite(false);
            renderer->SetStencilEnabled(false);
            renderer->SetStencilOp(0, 0, 0);
            copyParams[0] = 0.0f;
            context.mStencilFunction = 6;
        }
        // Comes after the translucent settings on purpose: a translucent node in the rim pass goes
        // through both blocks, and the rim's values must win.
        if (pass == kPassRim)
        {
            if (copy == 0)
            {
                // The counter is shared by nodes and wraps from 255 to 51, which keeps the
                // reference within eight bits and above the fixed 50 used by silhouettes. It moves
                // on at copy 0 only, so the copies of one node share a reference.
                sRimStencilCounter = sRimStencilCounter + 1 >= 256 ? 51 : sRimStencilCounter + 1;
                renderer->SetStencilOp(2, 2, 2);
                renderer->SetDepthWrite(true);
                renderer->SetDepthFunc(7);
                renderer->SetStencilEnabled(true);
                copyParams[2] = 0.0f;
                copyParams[0] = 0.05f;
                copyColor = {Channel(mRimColor, 0) / 255.0f, Channel(mRimColor, 1) / 255.0f,
                             Channel(mRimColor, 2) / 255.0f, colorParams.w};
                context.mStencilFunction = 7;
            }
            else
            {
                renderer->SetDepthWrite(false);
                renderer->SetStencilEnabled(false);
                renderer->SetStencilOp(0, 0, 0);
                renderer->SetDepthFunc(4);
                context.mStencilFunction = 2;
                // Copies spread evenly: a size of 0.3 over 3 steps gives 0.1, 0.2 and 0.3. The
                // clamped angles below lie in -1 to 1, so no copy moves further than this on
                // either axis.
                const float step = mRimSize / float(mRimSteps) * float(copy);
                m[3] = baseX - std::clamp(std::atan2(mRimDirection[0] - baseX, mRimDirection[2] - baseZ), -1.0f, 1.0f) * step;
                m[7] = baseY - std::clamp(std::atan2(mRimDirection[1] - baseY, mRimDirection[2] - baseZ), -1.0f, 1.0f) * step;
                copyParams[2] = 1.0f;
                copyParams[0] = 0.0f;
                const bool last = copy == copies - 1;
                // Falls with each copy: with 3 steps and a channel of 255, copy 1 gets 0.5, copy 2
                // gets 0.25 and copy 3 gets 0. The extra copy of a translucent node would go below
                // zero, which the test for the last one prevents.
                const float fade = float(mRimSteps - copy) / (float(mRimSteps + 1) * 255.0f);
                copyColor = {last ? 0.0f : Channel(mRimColor, 0) * fade, last ? 0.0f : Channel(mRimColor, 1) * fade,
                             last ? 0.0f : Channel(mRimColor, 2) * fade, colorParams.w};
            }
            context.mStencilReference = sRimStencilCounter;
        }
        context.mTracker = nullptr;
        context.mMatrix = &m;
        // Built after m has been moved for this copy, since it holds products of that matrix. It
        // lives until the end of this iteration, which covers the draw below.
        const zarn::PlanarProducts planar(m);
        context.mPlanar = sKeptLookups ? &planar : nullptr;
        context.mHasColorParams = pass == kPassRim || pass == kPassSilhouette;
        context.mColorParams = copyColor;
        context.mPrimary = primary;
        context.mShadow = pass == kPassShadow;
        // Shadow and rim passes hand DrawFrame no colour matrix, which also switches off bloom and
        // colour shifts there.
        const bool withColor = pass == kPassSilhouette || pass == kPassPrimary;
        const auto draw = [&]
        {
            // The null parent and offset mark this as the node's own frame, the one case that may
            // draw from planar transforms. Equal facings mean no flip.
            DrawFrame(*frame, context, nullptr, nullptr, mFacing, mFacing, withColor ? &colorMatrix : nullptr,
                      mBloomColor, copyParams, 0);
        };
        // Only shadows push the second matrix.
        if (pass == kPassShadow)
        {
            // Built from the world matrix and the scale alone, without the squash, shear and
            // ground rotation that went into m.
            const zarn::Matrix4 second = Times(world, scale);
            context.mSecond = &second;
            draw();
            context.mSecond = nullptr;
        }
        else
            draw();
    }

    batcher->PopInstanceFlags();
    batcher->PopShadowBlend();
    if (context.mStencilFunction != kStencilNone)
        renderer->SetStencilFunc(kStencilNone, 0, -1);
    renderer->SetDepthFunc(1);
    renderer->SetColorWrite(true);
    if (pushedScissor)
        renderer->PopScissor();
    renderer->SetColorWrite(savedColorWrite);
    renderer->SetDepthWrite(savedDepthWrite);
}

// Draws one frame of this node, then recurses for followers with their frames. parent and offset
// are null for the node that Render was called on; for a follower they give the leader's element
// matrix and the place within it. Everything pushed here is popped before returning, as the
// caller's values lie beneath.
void AnimNode::DrawFrame(const AnimFrame& frame, DrawContext& context, const zarn::Matrix4* parent,
                         const zarn::Vector3* offset, uint32_t leaderFacing, uint32_t ownFacing,
                         const zarn::Matrix4* colorMatrix, uint32_t bloomColor, const float params[4], int32_t depth)
{
    FastAnims& batcher = *context.mBatcher;
    batcher.CountFrameDraw(context.mPrimary);
    batcher.PushDrawParams(Vec(params));
    if (context.mHasColorParams)
        batcher.PushColorParams(context.mColorParams);
    bool pushedBloom = false;
    if (colorMatrix != nullptr)
    {
        batcher.PushColorMatrix(*colorMatrix);
        if (context.mPrimary)
        {
            const float a = Channel(bloomColor, 3);
            // A coloured bloom is one flat colour; a black or fully transparent one scales the
            // node's own colours by the bloom's alpha instead, which for an alpha of 0 leaves no
            // colour.
            if (a > 0.0f && !IsBlack(bloomColor))
                batcher.PushBloomMatrix(FlatBloom(bloomColor, params[3]));
            else
            {
                // Most nodes have no colour of their own: the identity's product with a diagonal of finite
                // non-negative values is that diagonal, to the bit.
                const zarn::Matrix4 scaled = Diagonal(a / 255.0f, a / 255.0f, a / 255.0f, 1.0f);
                batcher.PushBloomMatrix(sKeptLookups && IsIdentityMatrix(*colorMatrix) ? scaled : Times(*colorMatrix, scaled));
            }
            pushedBloom = true;
        }
    }

    // Worked out once per frame because the node's colour matrix is the same for all its elements.
    const bool colorIsItself = colorMatrix != nullptr && IdentityTimesIsItself(*colorMatrix);
    // Runs from the last element to the first, so element 0 is submitted last. The test comes
    // before the decrement, which lets an unsigned index stop at zero and an empty frame draw
    // nothing.
    for (uint32_t index = frame.mElementCount; index-- > 0;)
    {
        const AnimElement& element = frame.mElements[index];
        // Skips the rest of the iteration, so followers attached to a hidden element are not drawn
        // either.
        if (IsElementHidden(element))
            continue;
        const BuildFrame* symbolFrame = nullptr;
        bool overridden = false;
        Build* build = mCurrentBuild;
        // Without symbol overrides every element draws the node's build: the kept answer is asked here, in line.
        if (sKeptLookups && mSymbolOverrides.empty())
            symbolFrame = build != nullptr
                              ? build->FindSymbolFrame(element.mSymbol, element.mSymbolFrame, element.mKept.mSymbolFrame)
                              : nullptr;
        else
            build = FindSymbolFrame(element.mSymbol, element.mSymbolFrame,
                                    sKeptLookups ? &element.mKept.mSymbolFrame : nullptr, symbolFrame, overridden);
        // A null build leaves the tracker alone, which does no harm since its symbol frame is null
        // too. Followers share the tracker, so a leader's next element binds again if a follower
        // changed it.
        if (build != nullptr && build != context.mTracker)
        {
            context.mTracker = build;
            if (!sReatlasAnims)
                build->BindTextures(context.mRenderer, 0);
        }

        // The node's own elements draw from their kept transforms, and their matrices are made only where the
        // shadow's second matrix or a follower needs them; a follower's elements stand under their leader's.
        const float* planarTransform =
            context.mPlanar != nullptr && parent == nullptr && offset == nullptr ? KeptElementTransform(element) : nullptr;
        std::optional<zarn::Matrix4> madeMatrix;
        if (planarTransform == nullptr)
        {
            zarn::Matrix4& e = madeMatrix.emplace(sKeptLookups ? MatrixOfTransform(KeptElementTransform(element))
                                                               : AnimElementMatrix(element));
            if (offset != nullptr)
            {
                // Negates the x row, its translation included, before the offset is added, so the
                // offset itself is not mirrored. An element at x = 5 with an offset of 2 ends at
                // -3.
                if (leaderFacing != ownFacing)
                    for (int i = 0; i < 4; ++i)
                        e[i] = -e[i];
                e[3] += offset->x;
                e[7] += offset->y;
                // Assigned rather than added, which comes to the same because an element's own z
                // is 0.
                e[11] = offset->z;
            }
            // Last, so that the offset is measured in the space of the leader's element and turns
            // and scales with it.
            if (parent != nullptr)
                e = Times(*parent, e);
        }
        const auto elementMatrix = [&]() -> const zarn::Matrix4&
        {
            // Made at most once per element. When it is still empty planarTransform cannot be
            // null, because the branch above fills the matrix in that case.
            if (!madeMatrix.has_value())
                madeMatrix.emplace(MatrixOfTransform(planarTransform));
            return *madeMatrix;
        };

        if (symbolFrame != nullptr)
        {
            // The element's colour, made only for an element with one of its own or a colour shift: the identity
            // stands for it otherwise.
            std::optional<zarn::Matrix4> z;
            // Adding nothing and multiplying by full white leave the colour unchanged, so no
            // matrix is made for them.
            if (element.mAddColour != 0 || element.mMultColour != 0xFFFFFFFFu)
            {
                cColorTransform elementColor;
                elementColor.SetAddColor(element.mAddColour);
                elementColor.SetMultColor(element.mMultColour);
                z = elementColor.GetMatrix();
            }
            // Local copies, so overrides change this element alone and not its siblings or
            // followers.
            float light = params[1];
            float alpha = params[3];
            bool foreground = false;
            bool hasOverrideBloom = false;
            uint32_t overrideBloom = 0;
            if (!mLayerOverrides.empty())
            {
                auto layer = mLayerOverrides.find(element.mLayer);
                if (layer != mLayerOverrides.end())
                {
                    const LayerOverride& entry = layer->second;
                    // An override can only raise the light; one below the current value has no
                    // effect.
                    if ((entry.mFlags & AnimOverride_Light) != 0)
                        light = std::max(light, entry.mLight);
                    if ((entry.mFlags & AnimOverride_Bloom) != 0)
                    {
                        hasOverrideBloom = true;
                        overrideBloom = entry.mBloomColor;
                    }
                    foreground |= (entry.mFlags & AnimOverride_Foreground) != 0;
                }
            }
            if (!mSymbolOverrides.empty())
            {
                // Looked up after the layer, so when both give a bloom the symbol's wins, while
                // light takes the larger and either one can bring the element to the foreground.
                auto symbol = mSymbolOverrides.find(element.mSymbol);
                if (symbol != mSymbolOverrides.end())
                {
                    SymbolOverride& entry = symbol->second;
                    if ((entry.mFlags & AnimOverride_Light) != 0)
                        light = std::max(light, entry.mLight);
                    if (colorMatrix != nullptr && (entry.mFlags & AnimOverride_ColorShift) != 0)
                    {
                        const zarn::Matrix4& shift = entry.mColorShift.GetMatrix();
                        z = Times(z.has_value() ? *z : zarn::Matrix4(), shift);
                        // The shift's alpha has to reach the draw parameters as well as the
                        // matrix: 0.8 under a shift of 0.5 draws at 0.4.
                        alpha *= shift[15];
                    }
                    if ((entry.mFlags & AnimOverride_Bloom) != 0)
                    {
                        hasOverrideBloom = true;
                        overrideBloom = entry.mBloomColor;
                    }
                    foreground |= (entry.mFlags & AnimOverride_Foreground) != 0;
                }
            }

            uint32_t pushedColor = 0;
            uint32_t pushedElementBloom = 0;
            if (colorMatrix != nullptr)
            {
                // Without a colour of its own, over a node colour the identity's product leaves as it is, the
                // element's colour is the node's, which tops the colour stack already (the frame pushed it): with
                // kept lookups it is taken from there instead of being pushed again.
                std::optional<zarn::Matrix4> product;
                // With no element colour, the product is still made when the node's matrix holds a
                // value that the identity's product could change.
                if (z.has_value() || !colorIsItself)
                    product = Times(z.has_value() ? *z : zarn::Matrix4(), *colorMatrix);
                const zarn::Matrix4& zc = product.has_value() ? *product : *colorMatrix;
                if (product.has_value() || !sKeptLookups)
                {
                    batcher.PushColorMatrix(zc);
                    pushedColor = 1;
                }
                // When none of the cases below applies nothing is pushed, and the bloom pushed for
                // the whole frame stays in force.
                if (context.mPrimary)
                {
                    const float nodeAlpha = Channel(bloomColor, 3);
                    if (hasOverrideBloom)
                    {
                        const float a = Channel(overrideBloom, 3);
                        batcher.PushBloomMatrix(!IsBlack(overrideBloom)
                                                    ? FlatBloom(overrideBloom, alpha)
                                                    : Times(zc, Diagonal(a / 255.0f, a / 255.0f, a / 255.0f, 1.0f)));
                        pushedElementBloom = 1;
                    }
                    else if (nodeAlpha == 0.0f && alpha != params[3])
                    {
                        batcher.PushBloomMatrix(Times(zc, Diagonal(0.0f, 0.0f, 0.0f, 1.0f)));
                        pushedElementBloom = 1;
                    }
                    else if (nodeAlpha > 0.0f && !IsBlack(bloomColor) && alpha != params[3])
                    {
                        batcher.PushBloomMatrix(FlatBloom(bloomColor, alpha));
                        pushedElementBloom = 1;
                    }
                    else if (nodeAlpha > 0.0f && IsBlack(bloomColor))
                    {
                        batcher.PushBloomMatrix(
                            Times(zc, Diagonal(nodeAlpha / 255.0f, nodeAlpha / 255.0f, nodeAlpha / 255.0f, 1.0f)));
                        pushedElementBloom = 1;
                    }
                }
            }
            // An exact comparison is enough, as both values started as copies and differ only when
            // an override changed them. Slots 0 and 2 are carried over below.
            const bool changedParams = light != params[1] || alpha != params[3];
            if (changedParams)
            {
                const float copy[4] = {params[0], light, params[2], alpha};
                batcher.PushDrawParams(Vec(copy));
            }
            if (foreground)
            {
                // Starts from the current top so that the fade values and the packed flag survive;
                // only the last value changes.
                FastAnimVector flags = batcher.TopInstanceFlags();
                flags.w = -1.0f;
                batcher.PushInstanceFlags(flags);
            }
            if (context.mShadow)
                batcher.PushSecondMatrix(Times(*context.mSecond, elementMatrix()));
            // Set for each element because the reference may depend on the counter: with -1 the
            // first element gets 50, the next 51.
            if (context.mStencilFunction != kStencilNone)
                context.mRenderer->SetStencilFunc(
                    context.mStencilFunction,
                    context.mStencilReference == -1 ? context.mElementCounter + 50 : context.mStencilReference, -1);
            // An empty build or symbol frame adds no draw, but the pops below still run and the
            // counter still advances. The tracker is the element's own build here, since a symbol
            // frame implies a build.
            if (context.mTracker != nullptr && context.mTracker->GetVertexCount() > 0 && symbolFrame->mVertexCount > 0)
            {
                if (planarTransform != nullptr)
                    batcher.AddDraw(*context.mPlanar, planarTransform, symbolFrame->mFirstVertex,
                                    symbolFrame->mVertexCount, context.mTracker);
                else
                    batcher.AddDraw(Times(*context.mMatrix, *madeMatrix), symbolFrame->mFirstVertex,
                                    symbolFrame->mVertexCount, context.mTracker);
            }

            // Each pop repeats the condition of its push; a mismatch would shift the stack for all
            // later elements.
            if (context.mShadow)
                batcher.PopSecondMatrix();
            if (foreground)
                batcher.PopInstanceFlags();
            if (changedParams)
                batcher.PopDrawParams();
            if (pushedElementBloom != 0)
                batcher.PopBloomMatrix();
            if (pushedColor != 0)
                batcher.PopColorMatrix();
            ++context.mElementCounter;
        }

        // Outside the symbol frame test, so followers are drawn even when the element they are
        // attached to has no picture.
        if (mSymbolFollowers.empty())
            continue;
        auto followers = mSymbolFollowers.find(element.mSymbol);
        if (followers == mSymbolFollowers.end())
            continue;
        // Every level of followers stacks its values on the batcher: nesting stops well inside its stacks.
        if (depth + 1 > kMaxFollowerDepth)
            continue;
        for (const FollowerRecord& record : followers->second.mFollowers)
        {
            AnimNode* follower = record.mFollower;
            // A follower is left out when it has no build or no frame, or when it or one of its
            // ancestors is hidden.
            const AnimFrame* followerFrame = follower->mCurrentBuild != nullptr ? follower->GetCurrentFrame() : nullptr;
            if (HiddenInHierarchy(follower) || followerFrame == nullptr)
                continue;
            zarn::Matrix4 followerColor;
            // A follower brings its own colour, light and alpha; the leader's are not multiplied
            // in. Only slots 0 and 2, which belong to the pass, are handed down.
            if (colorMatrix != nullptr)
                followerColor = follower->mColorTransform.GetMatrix();
            const float followerParams[4] = {params[0], follower->mLightOverride, params[2],
                                             follower->mColorTransform.GetMatrix()[15]};
            // leaderFacing is passed down unchanged, so followers of followers are compared with
            // the outermost node's facing. A follower without its own rotation gets two equal
            // facings and is not flipped.
            follower->DrawFrame(*followerFrame, context, &elementMatrix(), &record.mOffset, leaderFacing,
                                follower->mUseOwnRotation ? follower->mFacing : leaderFacing,
                                colorMatrix != nullptr ? &followerColor : nullptr, follower->mBloomColor,
                                followerParams, depth + 1);
        }
    }

    // The frame's own values come off last, after each element has removed what it added.
    if (pushedBloom)
        batcher.PopBloomMatrix();
    if (colorMatrix != nullptr)
        batcher.PopColorMatrix();
    if (context.mHasColorParams)
        batcher.PopColorParams();
    batcher.PopDrawParams();
}
