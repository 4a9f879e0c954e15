/*
 * Resolves a node's animation and build names into loaded data, keeps the overrides and followers
 * that drawing reads, and computes the node's bounds. SetAnimation and ReloadResources look names
 * up through the host's AnimManager, and HoldFile then moves the node's folder reference along
 * with the new pointer. Layer and symbol overrides sit in maps keyed by hash, with flag bits
 * saying which of an entry's values apply. Followers are linked both ways, so attaching, detaching
 * and destruction must update the leader's list and the follower's back pointer together. Bounds
 * come from the current frame's box taken through NodeMatrix, and setters that alter its inputs
 * invalidate them.
 */
#include "animlib/anim_node.h"

#include "animlib/anim_manager.h"
#include "renderlib/effect_manager.h"
#include "renderlib/frame_renderer.h"
#include "util/logger.h"
#include "zarn_sys/half_float.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

int32_t AnimNode::sRimStencilCounter = 50;

#if defined(__SSE2__) || defined(_M_X64)
void HalvesToFloats(const uint16_t* halves, float* floats)
{
    // Every element of every drawn frame comes through here: the six halves are widened together, each by
    // HalfToFloat's rule (sign kept, a zero exponent flushed to a signed zero, the rest rebiased by 112).
    uint64_t first = 0;
    uint32_t second = 0;
    // Eight bytes and then four are copied, exactly the six halves, so nothing past the array is
    // read and the source needs no alignment beyond its own.
    std::memcpy(&first, halves, sizeof(first));
    std::memcpy(&second, halves + 4, sizeof(second));
    const __m128i packed = _mm_unpacklo_epi64(_mm_cvtsi64_si128(int64_t(first)), _mm_cvtsi32_si128(int32_t(second)));
    const __m128i zero = _mm_setzero_si128();
    // The first round widens halves 0 to 3 and the second halves 4 and 5. The second stores only
    // eight bytes, so exactly six floats are written.
    for (int half = 0; half < 2; ++half)
    {
        const __m128i h = half == 0 ? _mm_unpacklo_epi16(packed, zero) : _mm_unpackhi_epi16(packed, zero);
        const __m128i sign = _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x8000)), 16);
        // Adding 0x1C000 before the shift by 13 adds 112 to the float's exponent. For 0x3C00 the
        // sum is 0x1FC00, which shifts to 0x3F800000, or 1.0. Exponent 31 gets no special case, so
        // 0x7C00 becomes 65536 and not infinity.
        const __m128i magnitude =
            _mm_slli_epi32(_mm_add_epi32(_mm_and_si128(h, _mm_set1_epi32(0x7FFF)), _mm_set1_epi32(0x1C000)), 13);
        // Lanes with a zero exponent become all ones here, and the andnot below then clears their
        // magnitude and leaves the sign bit.
        const __m128i flushed = _mm_cmpeq_epi32(_mm_and_si128(h, _mm_set1_epi32(0x7C00)), zero);
        const __m128i bits = _mm_or_si128(sign, _mm_andnot_si128(flushed, magnitude));
        if (half == 0)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(floats), bits);
        else
            _mm_storel_epi64(reinterpret_cast<__m128i*>(floats + 4), bits);
    }
}
#else
void HalvesToFloats(const uint16_t* halves, float* floats)
{
    for (int i = 0; i < 6; ++i)
        floats[i] = zarn::HalfToFloat(halves[i]);
}
#endif

AnimNode::AnimNode(cGame* owner, AnimNodeHost* host, const HashedString& name) : SceneGraphNode(owner, name), mHost(host)
{
}

AnimNode::~AnimNode()
{
    AnimManager* manager = mHost != nullptr ? mHost->GetAnimManager() : nullptr;
    if (mEffect != INVALID_RESOURCE_HANDLE && mHost != nullptr && mHost->GetRenderer() != nullptr)
        if (EffectManager* effects = mHost->GetRenderer()->GetEffectManager())
            effects->Release(mEffect);
    // A leader would otherwise keep drawing a node that no longer exists.
    if (mLeader != nullptr)
        mLeader->DetachFollower(this);
    // Followers outlive this node and are only unlinked. The links are cleared directly because
    // DetachFollower would erase from the very lists being walked.
    for (auto& [hash, entry] : mSymbolFollowers)
        for (FollowerRecord& record : entry.mFollowers)
        {
            record.mFollower->mFollowedSymbol = HashedString();
            record.mFollower->mLeader = nullptr;
        }
    mSymbolFollowers.clear();
    // The folder handles live in the entries, so they are released before the map is cleared.
    for (auto& [hash, entry] : mSymbolOverrides)
        ReleaseOverrideFile(entry);
    mSymbolOverrides.clear();
    mLayerOverrides.clear();
    if (manager != nullptr)
    {
        manager->Release(mAnimFile);
        manager->Release(mBuildFile);
    }
}

ResourceHandle AnimNode::FileOfBuild(const Build* build) const
{
    AnimManager* manager = mHost != nullptr ? mHost->GetAnimManager() : nullptr;
    return manager != nullptr && build != nullptr ? manager->FindFileHandle(build->GetFile()) : INVALID_RESOURCE_HANDLE;
}

void AnimNode::HoldFile(ResourceHandle& held, ResourceHandle file)
{
    // Without a manager, or when the folder is already held, the counts stay as they are, so
    // resolving the same folder again does not add up references.
    AnimManager* manager = mHost != nullptr ? mHost->GetAnimManager() : nullptr;
    if (manager == nullptr || held == file)
        return;
    // The new reference is taken before the old one is given up. If it cannot be taken, the old
    // folder is still released and the held handle becomes invalid.
    if (file != INVALID_RESOURCE_HANDLE && !manager->AddReference(file))
        file = INVALID_RESOURCE_HANDLE;
    manager->Release(held);
    held = file;
}

void AnimNode::SetAnimation(const HashedString& anim, const HashedString& bank, const HashedString& build,
                            uint32_t facing, bool force)
{
    // Both comparisons must come before the members are overwritten below, or nothing would ever
    // count as changed.
    const bool animChanged = anim.GetHash() != mAnimName.GetHash() || bank.GetHash() != mBankName.GetHash() ||
                             facing != mFacing || force;
    const bool buildChanged = build.GetHash() != mBuildName.GetHash() || force;
    mAnimName = anim;
    mBankName = bank;
    mBuildName = build;
    mFacing = facing;
    AnimManager* manager = mHost != nullptr ? mHost->GetAnimManager() : nullptr;
    // The names are already stored at this point, so a later ReloadResources can resolve them once
    // a manager exists. Repeating the same call without force would not, since the names then
    // compare equal.
    if (manager == nullptr)
        return;
    // A zero animation or bank hash skips the lookup and leaves the previous animation in place.
    // The build below follows the same rule.
    if (anim.GetHash() != 0 && bank.GetHash() != 0 && animChanged)
    {
        // The slot tells both which animation serves this facing and whether it is shown mirrored,
        // so the two are always replaced together.
        const FacingSlot& slot = manager->GetAnimSlot(bank.GetHash(), anim.GetHash(), int32_t(facing));
        mCurrentAnim = slot.mAnim;
        mMirrored = slot.mMirrored;
        HoldFile(mAnimFile, manager->FindFileHandle(mCurrentAnim != nullptr ? mCurrentAnim->mFile : nullptr));
    }
    if (build.GetHash() != 0 && buildChanged)
    {
        mCurrentBuild = manager->FindBuild(build.GetHash());
        HoldFile(mBuildFile, FileOfBuild(mCurrentBuild));
    }
    if (animChanged || buildChanged)
        InvalidateAnimBounds();
}

void AnimNode::SetFrameIndex(uint32_t index)
{
    if (index == mFrameIndex)
        return;
    // The index is stored unchecked. GetCurrentFrame tests it against the animation's frame count
    // and gives null when it is too high.
    mFrameIndex = index;
    if (mCurrentAnim != nullptr)
        InvalidateAnimBounds();
}

void AnimNode::SetScale(float x, float y)
{
    // Setting the same scale again costs no bounds update, because the comparison is exact.
    if (x == mScale[0] && y == mScale[1])
        return;
    mScale[0] = x;
    mScale[1] = y;
    InvalidateAnimBounds();
}

void AnimNode::ReloadResources()
{
    // The names are compared with themselves here, so only force makes the lookups run.
    SetAnimation(mAnimName, mBankName, mBuildName, mFacing, true);
    // SetAnimation returns before its own invalidation when there is no manager; this call covers
    // that case.
    InvalidateAnimBounds();
    for (auto& [hash, entry] : mSymbolOverrides)
    {
        // An entry without the symbol bit may still carry an old build name, which must not be
        // resolved and held again.
        if ((entry.mFlags & AnimOverride_Symbol) == 0)
            continue;
        ResolveOverrideBuild(entry);
        if (entry.mOverrideBuild == nullptr)
            LogPrintf(LogLevel_Normal, LogChannel_General, "break");
    }
}

ResourceHandle AnimNode::SetEffect(const char* name)
{
    AnimManager* manager = mHost != nullptr ? mHost->GetAnimManager() : nullptr;
    SetEffectHandle(manager != nullptr && name != nullptr ? manager->GetEffect(name) : INVALID_RESOURCE_HANDLE);
    return mEffect;
}

void AnimNode::SetEffectHandle(ResourceHandle handle)
{
    // The node takes over the caller's reference: the old effect is released, but none is added
    // for the new one. The handle passed in must therefore carry a reference, even when it equals
    // the current one.
    if (mEffect != INVALID_RESOURCE_HANDLE && mHost != nullptr && mHost->GetRenderer() != nullptr)
        if (EffectManager* effects = mHost->GetRenderer()->GetEffectManager())
            effects->Release(mEffect);
    mEffect = handle;
}

void AnimNode::SetLayerFlags(uint32_t layer, uint8_t bits)
{
    mLayerOverrides[layer].mFlags |= bits;
}

void AnimNode::ClearLayerFlags(uint32_t layer, uint8_t bits)
{
    auto it = mLayerOverrides.find(layer);
    if (it == mLayerOverrides.end())
        return;
    // The entry is erased when the cleared bits were all it had. With flags 3 (hidden and bloom),
    // clearing 2 leaves 1, and clearing 1 then removes the entry along with its stored colour and
    // light.
    if (it->second.mFlags == bits)
        mLayerOverrides.erase(it);
    else
        it->second.mFlags = static_cast<uint8_t>(it->second.mFlags & ~bits);
}

void AnimNode::SetLayerBloom(const HashedString& layer, uint32_t color)
{
    // Packed bytes R, G, B, A: the alpha is the top byte.
    if (color <= 0x00FFFFFFu)
    {
        ClearLayerFlags(layer.GetHash(), AnimOverride_Bloom);
        return;
    }
    LayerOverride& entry = mLayerOverrides[layer.GetHash()];
    entry.mFlags |= AnimOverride_Bloom;
    entry.mBloomColor = color;
}

void AnimNode::SetLayerFG(const HashedString& layer, bool on)
{
    if (on)
        SetLayerFlags(layer.GetHash(), AnimOverride_Foreground);
    else
        ClearLayerFlags(layer.GetHash(), AnimOverride_Foreground);
}

void AnimNode::SetLayerLightOverride(const HashedString& layer, float light)
{
    // Written as a negated comparison so that a NaN switches the light off, as zero and negative
    // values do.
    if (!(light > 0.0f))
    {
        ClearLayerFlags(layer.GetHash(), AnimOverride_Light);
        return;
    }
    LayerOverride& entry = mLayerOverrides[layer.GetHash()];
    entry.mFlags |= AnimOverride_Light;
    entry.mLight = light;
}

SymbolOverride& AnimNode::SymbolEntry(uint32_t symbol)
{
    return mSymbolOverrides[symbol];
}

void AnimNode::SetSymbolFlags(uint32_t symbol, uint8_t bits)
{
    SymbolEntry(symbol).mFlags |= bits;
}

void AnimNode::ClearSymbolFlags(uint32_t symbol, uint8_t bits)
{
    auto it = mSymbolOverrides.find(symbol);
    if (it == mSymbolOverrides.end())
        return;
    // Unlike a layer's, a symbol's entry may own a folder reference, which has to be released
    // before the erase loses the handle.
    if (it->second.mFlags == bits)
    {
        ReleaseOverrideFile(it->second);
        mSymbolOverrides.erase(it);
        return;
    }
    // Other overrides survive the loss of the symbol bit: flags 34 (symbol and bloom) less 32
    // leave 2, so the bloom stays while the build goes.
    it->second.mFlags = static_cast<uint8_t>(it->second.mFlags & ~bits);
    if ((it->second.mFlags & AnimOverride_Symbol) == 0)
    {
        // The override build is no longer drawn, so the node need not keep it.
        ReleaseOverrideFile(it->second);
        it->second.mOverrideBuild = nullptr;
    }
}

void AnimNode::SetSymbolBloom(const HashedString& symbol, uint32_t color)
{
    // The largest colour with a zero alpha byte is 0x00FFFFFF, so 0x01000000, with alpha 1,
    // already counts as a bloom.
    if (color <= 0x00FFFFFFu)
    {
        ClearSymbolFlags(symbol.GetHash(), AnimOverride_Bloom);
        return;
    }
    SymbolOverride& entry = SymbolEntry(symbol.GetHash());
    entry.mFlags |= AnimOverride_Bloom;
    entry.mBloomColor = color;
}

void AnimNode::SetSymbolFG(const HashedString& symbol, bool on)
{
    if (on)
        SetSymbolFlags(symbol.GetHash(), AnimOverride_Foreground);
    else
        ClearSymbolFlags(symbol.GetHash(), AnimOverride_Foreground);
}

void AnimNode::SetSymbolLightOverride(const HashedString& symbol, float light)
{
    if (!(light > 0.0f))
    {
        ClearSymbolFlags(symbol.GetHash(), AnimOverride_Light);
        return;
    }
    SymbolOverride& entry = SymbolEntry(symbol.GetHash());
    entry.mFlags |= AnimOverride_Light;
    entry.mLight = light;
}

void AnimNode::ReleaseOverrideFile(SymbolOverride& entry)
{
    AnimManager* manager = mHost != nullptr ? mHost->GetAnimManager() : nullptr;
    if (manager != nullptr)
        manager->Release(entry.mOverrideFile);
    // Resetting the handle keeps a second call from giving up the same reference twice. The build
    // pointer is left alone, so callers must clear it, replace it or drop the entry.
    entry.mOverrideFile = INVALID_RESOURCE_HANDLE;
}

void AnimNode::ResolveOverrideBuild(SymbolOverride& entry)
{
    AnimManager* manager = mHost != nullptr ? mHost->GetAnimManager() : nullptr;
    entry.mOverrideBuild =
        manager != nullptr && entry.mOverrideBuildName.GetHash() != 0 ? manager->FindBuild(entry.mOverrideBuildName.GetHash())
                                                                      : nullptr;
    // When the build is not found, the file is invalid too, and HoldFile then releases the folder
    // of the previous override.
    HoldFile(entry.mOverrideFile, FileOfBuild(entry.mOverrideBuild));
}

void AnimNode::AddSymbolOverride(const HashedString& symbol, const HashedString& build,
                                 const HashedString& overrideSymbol)
{
    // A second override of the same symbol reuses the entry and swaps its folder reference. Bounds
    // need no invalidation, since they come from the animation frame's box and not from the
    // symbols drawn.
    SymbolOverride& entry = SymbolEntry(symbol.GetHash());
    entry.mFlags |= AnimOverride_Symbol;
    entry.mOverrideBuildName = build;
    entry.mOverrideSymbol = overrideSymbol;
    ResolveOverrideBuild(entry);
}

void AnimNode::SetSymbolColorShift(const HashedString& symbol, float hue, float saturation, float brightness)
{
    SymbolOverride& entry = SymbolEntry(symbol.GetHash());
    entry.mColorShift.SetHue(hue);
    entry.mColorShift.SetSaturation(saturation);
    entry.mColorShift.SetBrightness(brightness);
    // The test is on the combined matrix, since the multiply colour lives in the same transform: a
    // neutral hue does not switch off a tint set earlier. ClearSymbolFlags may erase the entry, so
    // the reference must not be used after it.
    if (IsIdentityMatrix(entry.mColorShift.GetMatrix()))
        ClearSymbolFlags(symbol.GetHash(), AnimOverride_ColorShift);
    else
        entry.mFlags |= AnimOverride_ColorShift;
}

void AnimNode::SetSymbolMultColor(const HashedString& symbol, uint32_t color)
{
    SymbolOverride& entry = SymbolEntry(symbol.GetHash());
    entry.mColorShift.SetMultColor(color);
    if (IsIdentityMatrix(entry.mColorShift.GetMatrix()))
        ClearSymbolFlags(symbol.GetHash(), AnimOverride_ColorShift);
    else
        entry.mFlags |= AnimOverride_ColorShift;
}

Build* AnimNode::GetSymbolBuild(uint32_t symbol) const
{
    // An active override whose build was not found returns null and does not fall back to the
    // node's own build.
    auto it = mSymbolOverrides.find(symbol);
    if (it != mSymbolOverrides.end() && (it->second.mFlags & AnimOverride_Symbol) != 0)
        return it->second.mOverrideBuild;
    return mCurrentBuild;
}

Build* AnimNode::GetSymbolFrame(uint32_t symbol, uint32_t frameNumber, const BuildFrame*& frame,
                                bool& overridden) const
{
    return FindSymbolFrame(symbol, frameNumber, nullptr, frame, overridden);
}


bool AnimNode::IsElementHidden(const AnimElement& element) const
{
    // The emptiness tests spare a node without overrides both map searches for each element.
    if (!mLayerOverrides.empty())
    {
        auto layer = mLayerOverrides.find(element.mLayer);
        if (layer != mLayerOverrides.end() && (layer->second.mFlags & AnimOverride_Hidden) != 0)
            return true;
    }
    if (!mSymbolOverrides.empty())
    {
        auto symbol = mSymbolOverrides.find(element.mSymbol);
        if (symbol != mSymbolOverrides.end() && (symbol->second.mFlags & AnimOverride_Hidden) != 0)
            return true;
    }
    return false;
}

const AnimFrame* AnimNode::GetCurrentFrame() const
{
    if (mCurrentAnim == nullptr || mFrameIndex >= mCurrentAnim->mFrameCount || mCurrentAnim->mFrames == nullptr)
        return nullptr;
    return &mCurrentAnim->mFrames[mFrameIndex];
}

bool AnimNode::GetSymbolMatrix(uint32_t symbol, const zarn::Vector3& offset, zarn::Matrix4& out) const
{
    zarn::Matrix4 translation;
    zarn::Matrix4::MakeTranslation(translation, offset);
    // Counting down finds the last matching element first, and a frame with no elements never
    // enters the body. Hidden elements match too, and the node's own scale and orientation are not
    // applied.
    if (const AnimFrame* frame = GetCurrentFrame())
        for (uint32_t i = frame->mElementCount; i-- > 0;)
            if (frame->mElements[i].mSymbol == symbol)
            {
                zarn::Matrix4::Multiply(out, AnimElementMatrix(frame->mElements[i]), translation);
                return true;
            }
    out = translation;
    return false;
}

void AnimNode::AttachFollower(AnimNode* follower, const HashedString& symbol, const zarn::Vector3& offset)
{
    if (follower == nullptr || follower == this)
        return;
    // A follower has one leader and one symbol at a time. The old link must go before
    // mFollowedSymbol changes below, because DetachFollower finds the list by it. The same leader
    // and symbol keep the link and only take the new offset.
    if (follower->mLeader != nullptr && (follower->mLeader != this || follower->mFollowedSymbol.GetHash() != symbol.GetHash()))
        follower->mLeader->DetachFollower(follower);
    SymbolFollowers& entry = mSymbolFollowers[symbol.GetHash()];
    entry.mSymbol = symbol;
    for (FollowerRecord& record : entry.mFollowers)
        if (record.mFollower == follower)
        {
            record.mOffset = offset;
            return;
        }
    follower->mFollowedSymbol = symbol;
    follower->mLeader = this;
    entry.mFollowers.push_back({follower, offset});
}

void AnimNode::DetachFollower(AnimNode* follower)
{
    if (follower == nullptr)
        return;
    // The list is found through the follower's own record of its symbol, so that field must not
    // change while it is attached. A follower that is not in the list found is left untouched.
    auto it = mSymbolFollowers.find(follower->mFollowedSymbol.GetHash());
    if (it == mSymbolFollowers.end())
        return;
    std::vector<FollowerRecord>& list = it->second.mFollowers;
    for (auto record = list.begin(); record != list.end(); ++record)
        if (record->mFollower == follower)
        {
            follower->mFollowedSymbol = HashedString();
            follower->mLeader = nullptr;
            // Erasing invalidates the iterator, and erasing the map entry destroys the list
            // itself, so the function must return straight after.
            list.erase(record);
            if (list.empty())
                mSymbolFollowers.erase(it);
            return;
        }
}

zarn::Matrix4 AnimNode::ScaleMatrix(const zarn::Matrix4& world, float scaleY) const
{
    zarn::Matrix4 s;
    if (mFacing == 8)
    {
        zarn::Matrix4 flip;
        flip[5] = -1.0f;
        zarn::Matrix4::Multiply(s, world, flip);
        return s;
    }
    // The length of a row's first three values is the world's scale on that axis without its
    // rotation: a row of 0, 3, 4 gives 5.
    const auto length = [&](int row)
    {
        const float x = world[row * 4], y = world[row * 4 + 1], z = world[row * 4 + 2];
        return std::sqrt(x * x + y * y + z * z);
    };
    // Mirroring is a negative x scale: a row length of 2 with node scale 1.5 gives 3, or -3 when
    // mirrored. Y is always negated, and z takes no node scale.
    s[0] = length(0) * mScale[0] * (mMirrored ? -1.0f : 1.0f);
    s[5] = -length(1) * scaleY;
    s[10] = length(2);
    return s;
}

zarn::Matrix4 AnimNode::OrientationMatrix(const zarn::Matrix4& world, const zarn::Matrix4& view) const
{
    zarn::Matrix4 o;
    if (mOrientation == 1)
        zarn::Matrix4::RotateYThenX90(o, world, mMirrored ? 180.0f : 0.0f);
    else if (mOrientation == 2)
    {
        const float heading = mHost != nullptr ? mHost->GetCameraHeading() : 0.0f;
        // The camera's heading is taken off the angle. At a heading of 45 this gives -135, or 45
        // when mirrored, half a turn apart.
        zarn::Matrix4::RotateYThenX90(o, world, (mMirrored ? 90.0f : -90.0f) - heading);
    }
    else
        zarn::Matrix4::MakeTransposedRotation(o, view, world);
    return o;
}

zarn::AABB AnimNode::ComputeBounds(const zarn::Matrix4& world, const zarn::Matrix4& view) const
{
    // The box belongs to the animation, but a node without a build also counts as having no frame.
    const AnimFrame* frame = mCurrentBuild != nullptr ? GetCurrentFrame() : nullptr;
    // Without a frame, the point of its translation.
    if (frame == nullptr)
        return SceneGraphNode::ComputeBounds(world, view);
    // The view and the heading only where the orientation reads them, so that a camera's move leaves the kept
    // box of a node that does not face it.
    const bool turns = mFacing != 8;
    const bool billboard = turns && mOrientation != 1 && mOrientation != 2;
    const float heading = turns && mOrientation == 2 && mHost != nullptr ? mHost->GetCameraHeading() : 0.0f;
    // The shape must hold whatever NodeMatrix reads besides the world's translation. A new input
    // to the scale or orientation has to be added here too, or a stale box would be taken as
    // current.
    const AnimNodeBounds::Shape shape =
        AnimNodeBounds::MakeShape(world, billboard ? &view : nullptr, heading, mScale, mFacing, mOrientation, mMirrored);
    zarn::AABB out;
    if (mKeptBounds.Take(shape, *frame, world, out))
        return out;
    const zarn::Matrix4 node = NodeMatrix(world, view);
    zarn::TransformAABB(out, node, frame->mBounds);
    mKeptBounds.Keep(shape, *frame, world, node, out);
    return out;
}

zarn::AABB AnimNode::ComputeBoundsAnew(const zarn::Matrix4& world, const zarn::Matrix4& view) const
{
    const AnimFrame* frame = mCurrentBuild != nullptr ? GetCurrentFrame() : nullptr;
    if (frame == nullptr)
        return SceneGraphNode::ComputeBounds(world, view);
    zarn::AABB out;
    // This must keep the same frame test and the same matrix as ComputeBounds, since the two are
    // meant to give the same box.
    zarn::TransformAABB(out, NodeMatrix(world, view), frame->mBounds);
    return out;
}

zarn::Matrix4 AnimNode::NodeMatrix(const zarn::Matrix4& world, const zarn::Matrix4& view) const
{
    zarn::Matrix4 node = ScaleMatrix(world, mScale[1]);
    // For facing 8 ScaleMatrix has already returned the full world matrix with y flipped, so no
    // orientation is applied. Otherwise the product is written over its own right operand, which
    // Multiply has to allow.
    if (mFacing != 8)
        zarn::Matrix4::Multiply(node, OrientationMatrix(world, view), node);
    return node;
}
