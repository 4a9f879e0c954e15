#pragma once
// The scene-graph node that draws the current frame of one animated entity: an animation of a bank and facing
// with a build, at a frame, with its scale and orientation, the per-layer and per-symbol overrides (hidden,
// bloom, light, foreground, colour shift, symbols of other builds), the followers drawn attached to its
// symbols and every render setting of its passes. Nothing in it advances time: the AnimState component sets
// the animation and the frame. It draws through the animation batcher in the shadow, rim, silhouette and
// primary passes (anim_node_render.cpp). Main thread only.
//
// The node keeps a reference on each animation folder it draws from (its own and every override build's), so
// an unload elsewhere never leaves it with a pointer into a freed file; a follower that goes detaches itself
// from its leader.

#include "animlib/anim_node_bounds.h"
#include "game/render/scene_graph_node.h"
#include "mathlib/aabb.h"
#include "mathlib/color_transform.h"
#include "mathlib/matrix4.h"
#include "systemlib/resource_manager.h"
#include "util/string_hash.h"

#include <cstdint>
#include <map>
#include <vector>

class AnimManager;
class FastAnims;
class FrameRenderer;
class Build;
struct Anim;
struct AnimFrame;
struct AnimElement;
struct BuildFrame;
struct KeptSymbolFrame;

// What a node reads of the game while it draws. The game implements it; tests give their own.
class AnimNodeHost
{
public:
    virtual AnimManager* GetAnimManager() = 0;
    virtual FrameRenderer* GetRenderer() = 0;
    virtual FastAnims* GetFastAnims() = 0;
    // 0 shadow, 1 rim, 2 silhouette, 3 primary.
    virtual int32_t GetCurrentPass() = 0;
    // Degrees, of the active camera.
    virtual float GetCameraHeading() = 0;
    // The scene's shadow squish (z0, z1, f0, f1) and skew (x0, x1, k0, k1) values, and the ground-shadow
    // strength followed by the three shadow blends.
    virtual void GetShadowValues(float squish[4], float skew[4], float blend[4]) = 0;
    // The rim light's colour (bytes R, G, B, A) and position, and whether rim lighting is on.
    virtual void GetRimLight(uint32_t& color, float position[3], bool& enabled) = 0;
    // Draws what the interface batcher holds, so that it lands before the animation.
    virtual void FlushInterfaceBatcher() = 0;
    // The effect that draws animations with a brightness map; -1 when there is none.
    virtual ResourceHandle GetBrightnessEffect() = 0;
    // The three scene textures animation drawing binds on stages 4 to 6 (-1 for none).
    virtual void GetSceneTextures(ResourceHandle out[3]) = 0;

protected:
    ~AnimNodeHost() = default;
};

// An element's 2D transform as a 4x4 matrix: rows (a, c, 0, tx), (b, d, 0, ty), (0, 0, 1, 0), (0, 0, 0, 1).
zarn::Matrix4 AnimElementMatrix(const AnimElement& element);
// Six halves of an element's transform as floats, each as zarn::HalfToFloat gives it.
void HalvesToFloats(const uint16_t* halves, float* floats);
// Whether the identity times m is m itself, to the bit: every element finite and none -0 (the zero products may
// only turn -0 into +0).
bool IdentityTimesIsItself(const zarn::Matrix4& m);
// Whether m equals the identity as floats compare (so -0 counts as 0, and a NaN is never equal).
bool IsIdentityMatrix(const zarn::Matrix4& m);

enum AnimOverrideFlag : uint8_t
{
    AnimOverride_Hidden = 1,
    AnimOverride_Bloom = 2,
    AnimOverride_Light = 4,
    AnimOverride_Foreground = 8,
    AnimOverride_ColorShift = 16,
    AnimOverride_Symbol = 32,
};

struct LayerOverride
{
    uint8_t mFlags = 0;
    uint32_t mBloomColor = 0xFF000000u;
    float mLight = 0.0f;
};

struct SymbolOverride
{
    uint8_t mFlags = 0;
    uint32_t mBloomColor = 0xFF000000u;
    float mLight = 0.0f;
    Build* mOverrideBuild = nullptr;
    HashedString mOverrideBuildName;
    HashedString mOverrideSymbol;
    cColorTransform mColorShift;
    // The animation folder whose build mOverrideBuild is; the node holds one reference on it.
    ResourceHandle mOverrideFile = INVALID_RESOURCE_HANDLE;
};

class AnimNode;

struct FollowerRecord
{
    AnimNode* mFollower = nullptr;
    zarn::Vector3 mOffset;
};

struct SymbolFollowers
{
    HashedString mSymbol;
    std::vector<FollowerRecord> mFollowers;
};

// A brightness map the node draws with: its texture and the four values the effect takes.
struct AnimBrightnessMap
{
    bool mSet = false;
    ResourceHandle mTexture = INVALID_RESOURCE_HANDLE;
    float mValues[4] = {};
};

class AnimNode : public SceneGraphNode
{
public:
    // Follower nesting deeper than this is not drawn: every level pushes onto the batcher's 16-entry stacks.
    static constexpr int32_t kMaxFollowerDepth = 4;
    // A rim is a few offset copies, each one draw of every element each frame: more steps than this are
    // taken as this many.
    static constexpr int32_t kMaxRimSteps = 16;

    AnimNode(cGame* owner, AnimNodeHost* host, const HashedString& name);
    ~AnimNode() override;

    // The scene graph's queries: animations are transparent and sort by their own pass bias.
    bool IsTransparent() const override { return true; }
    int8_t GetPassBias() const override { return mPassBias; }
    // Render's own test of the passes it takes part in: the shadow, rim and silhouette passes only when enabled,
    // none while its leader draws it or without an animation and a build.
    uint8_t GetDrawnPasses() const override;

    void SetAnimation(const HashedString& anim, const HashedString& bank, const HashedString& build, uint32_t facing,
                      bool force);
    void SetFrameIndex(uint32_t index);
    void SetScale(float x, float y);
    // Looks the animation, the build and every override build up again (after assets were reloaded).
    void ReloadResources();
    ResourceHandle SetEffect(const char* name);
    void SetEffectHandle(ResourceHandle handle);

    void HideLayer(const HashedString& layer) { SetLayerFlags(layer.GetHash(), AnimOverride_Hidden); }
    void ShowLayer(const HashedString& layer) { ClearLayerFlags(layer.GetHash(), AnimOverride_Hidden); }
    // A colour whose alpha is 0 switches the layer's bloom off.
    void SetLayerBloom(const HashedString& layer, uint32_t color);
    void SetLayerFG(const HashedString& layer, bool on);
    void SetLayerLightOverride(const HashedString& layer, float light);
    void ClearLayerFlags(uint32_t layer, uint8_t bits);

    void HideSymbol(const HashedString& symbol) { SetSymbolFlags(symbol.GetHash(), AnimOverride_Hidden); }
    void ShowSymbol(const HashedString& symbol) { ClearSymbolFlags(symbol.GetHash(), AnimOverride_Hidden); }
    void SetSymbolBloom(const HashedString& symbol, uint32_t color);
    void SetSymbolFG(const HashedString& symbol, bool on);
    void SetSymbolLightOverride(const HashedString& symbol, float light);
    // Draws overrideSymbol of the build in place of the symbol; a build that is not loaded draws nothing.
    void AddSymbolOverride(const HashedString& symbol, const HashedString& build, const HashedString& overrideSymbol);
    void SetSymbolColorShift(const HashedString& symbol, float hue, float saturation, float brightness);
    void SetSymbolMultColor(const HashedString& symbol, uint32_t color);
    void ClearSymbolFlags(uint32_t symbol, uint8_t bits);

    Build* GetSymbolBuild(uint32_t symbol) const;
    // The build and its frame of the symbol at the frame number; overridden when another build's symbol stands
    // in for it. The frame is null when there is none.
    Build* GetSymbolFrame(uint32_t symbol, uint32_t frameNumber, const BuildFrame*& frame, bool& overridden) const;
    bool IsElementHidden(const AnimElement& element) const;
    // Drawing takes each element's matrix and symbol frame from what the element keeps (see AnimElement::Kept),
    // and the node's colour where it stands already; off, it makes each afresh every time, as they must match.
    static void SetKeptLookups(bool keep) { sKeptLookups = keep; }
    // The matrix of the last element of the frame drawing the symbol, times the offset; the offset alone and
    // false when no element draws it.
    bool GetSymbolMatrix(uint32_t symbol, const zarn::Vector3& offset, zarn::Matrix4& out) const;

    void AttachFollower(AnimNode* follower, const HashedString& symbol, const zarn::Vector3& offset);
    void DetachFollower(AnimNode* follower);

    // The frame's bounds under the node matrix of the world matrix; a point box without a frame.
    // A move that leaves everything else as it was takes the box kept from the last one, moved.
    zarn::AABB ComputeBounds(const zarn::Matrix4& world, const zarn::Matrix4& view) const override;
    // The same box made from the frame and the node matrix, without what the node kept.
    zarn::AABB ComputeBoundsAnew(const zarn::Matrix4& world, const zarn::Matrix4& view) const;
    // Draws the node in the host's current pass through the host's renderer and batcher; the view's camera
    // orients billboards.
    void Render(GameRenderer* renderer, const zarn::Matrix4& world, const SceneRenderView& view,
                const SceneScissorRect* scissor, uint8_t stencilRef, int32_t stencilWriteMode, bool stencilTest) override;

    // The frame record shown now; null without one.
    const AnimFrame* GetCurrentFrame() const;
    Anim* GetCurrentAnim() const { return mCurrentAnim; }
    Build* GetCurrentBuild() const { return mCurrentBuild; }
    bool IsMirrored() const { return mMirrored; }
    uint32_t GetFacing() const { return mFacing; }
    uint32_t GetFrameIndex() const { return mFrameIndex; }
    const std::map<uint32_t, LayerOverride>& GetLayerOverrides() const { return mLayerOverrides; }
    const std::map<uint32_t, SymbolOverride>& GetSymbolOverrides() const { return mSymbolOverrides; }
    // For the replication of the overrides' replicated flags; entries are erased through the Clear*Flags calls.
    std::map<uint32_t, LayerOverride>& MutableLayerOverrides() { return mLayerOverrides; }
    std::map<uint32_t, SymbolOverride>& MutableSymbolOverrides() { return mSymbolOverrides; }
    const std::map<uint32_t, SymbolFollowers>& GetSymbolFollowers() const { return mSymbolFollowers; }
    AnimNode* GetLeader() const { return mLeader; }
    AnimNodeHost* GetHost() const { return mHost; }
    // Marks the bounds for the scene graph to recompute, and counts it for the owner.
    void InvalidateAnimBounds()
    {
        ++mBoundsInvalidations;
        InvalidateBounds();
    }
    uint32_t GetBoundsInvalidations() const { return mBoundsInvalidations; }

    // The scale matrix of a world matrix: facing 8 takes the world with y flipped and no node scale.
    zarn::Matrix4 ScaleMatrix(const zarn::Matrix4& world, float scaleY) const;
    // The billboard or ground orientation of a world matrix.
    zarn::Matrix4 OrientationMatrix(const zarn::Matrix4& world, const zarn::Matrix4& view) const;
    // The orientation times the scale, that the frame's bounds are taken through.
    zarn::Matrix4 NodeMatrix(const zarn::Matrix4& world, const zarn::Matrix4& view) const;

    // The process-wide stencil reference of the rim pass.
    static int32_t GetRimStencilCounter() { return sRimStencilCounter; }

    // What collecting and drawing read of every node comes first, with the private fields they read after it, so
    // that a node is drawn from as few cache lines as these fit in; what only some passes or the scripts read
    // follows them.
    Anim* mCurrentAnim = nullptr;
    Build* mCurrentBuild = nullptr;
    uint32_t mFacing = 8;
    uint32_t mFrameIndex = 0;
    float mScale[2] = {1.0f, 1.0f};
    ResourceHandle mEffect = INVALID_RESOURCE_HANDLE;
    uint32_t mBloomColor = 0;
    float mFadeValues[4] = {1024.0f, 1023.0f, 0.0f, 0.0f};
    uint32_t mOrientation = 0;
    float mLightOverride = 0.0f;
    int32_t mBlendMode = 3;
    int32_t mSilhouetteMode = 0;
    // The node's scissor rectangle, in window pixels; the first value -1 for none.
    int32_t mScissor[4] = {-1, -1, -1, -1};
    bool mMirrored = false;
    bool mUseOwnRotation = false;
    bool mShadowEnabled = false;
    bool mRimEnabled = false;
    bool mDrawnByLeader = false;
    bool mColorWrite = true;
    bool mIsBGElement = false;
    bool mIsFGElement = false;
    bool mClipAtWorldEdge = false;
    bool mOnWater = false;
    bool mColorizeUnderWater = true;
    // -3..3, the node's own pass bias; the base's mSortOrder is the 16-bit order within its pass.
    int8_t mPassBias = 0;
    AnimBrightnessMap mBrightnessMap;
    cColorTransform mColorTransform;

private:
    AnimNodeHost* mHost;
    std::map<uint32_t, LayerOverride> mLayerOverrides;
    std::map<uint32_t, SymbolOverride> mSymbolOverrides;
    std::map<uint32_t, SymbolFollowers> mSymbolFollowers;

public:
    HashedString mAnimName;
    HashedString mBankName;
    HashedString mBuildName;
    float mRimSize = 1.0f;
    int32_t mRimSteps = 1;
    uint32_t mRimColor = 0xFFFFFFFFu;
    float mRimDirection[3] = {0.0f, 0.0f, 0.0f};
    HashedString mFollowedSymbol;
    uint32_t mSilhouetteColor = 0;

private:
    struct DrawContext;

    void SetLayerFlags(uint32_t layer, uint8_t bits);
    void SetSymbolFlags(uint32_t symbol, uint8_t bits);
    SymbolOverride& SymbolEntry(uint32_t symbol);
    void ResolveOverrideBuild(SymbolOverride& entry);
    void ReleaseOverrideFile(SymbolOverride& entry);
    // Holds a reference on the folder of the animation or build, releasing the one held before.
    void HoldFile(ResourceHandle& held, ResourceHandle file);
    ResourceHandle FileOfBuild(const Build* build) const;
    // GetSymbolFrame, with the build's answer kept in kept when it is given.
    Build* FindSymbolFrame(uint32_t symbol, uint32_t frameNumber, KeptSymbolFrame* kept, const BuildFrame*& frame,
                           bool& overridden) const;
    void DrawFrame(const AnimFrame& frame, DrawContext& context, const zarn::Matrix4* parent,
                   const zarn::Vector3* offset, uint32_t leaderFacing, uint32_t ownFacing,
                   const zarn::Matrix4* colorMatrix, uint32_t bloomColor, const float params[4], int32_t depth);

    ResourceHandle mAnimFile = INVALID_RESOURCE_HANDLE;
    ResourceHandle mBuildFile = INVALID_RESOURCE_HANDLE;
    AnimNode* mLeader = nullptr;
    uint32_t mBoundsInvalidations = 0;
    // Kept by the const box query, which the scene graph asks from the main thread alone.
    mutable AnimNodeBounds mKeptBounds;

    static int32_t sRimStencilCounter;
    static inline bool sKeptLookups = true;
};
