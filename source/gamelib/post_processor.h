#pragma once
// Turns the frame's scene image into the picture on screen. It owns a full-screen quad, fifteen effects and its
// render targets: four levels of bloom built from the scene's second colour buffer, a two-pass screen blur, a
// radial ("zoom") blur, the rim buffer the "Rim" pass draws into, the shadow buffer the "Shadow" pass draws into
// and one colour cube combined from up to three pairs. Apply draws the composite into the target that is
// current (the back buffer). The buffers follow the back buffer's size; each rebuild resets the game's render
// pipeline, so that the passes are added again with the new targets. Main thread only.

#include "systemlib/resource_manager.h"
#include "zarn/system_event_dispatcher.h"

#include <cstdint>

class GameRenderer;

class PostProcessor final : public SystemEventListener
{
public:
    static constexpr uint32_t kBloomFlag = 1u;
    static constexpr uint32_t kRimFlag = 2u;
    static constexpr int32_t kBloomLevels = 4;
    static constexpr int32_t kColorCubePairs = 3;
    enum BlurMode : int32_t
    {
        BlurMode_None = 0,
        BlurMode_Screen = 1,
        BlurMode_Radial = 2,
    };
    // Shader constants the effect files name; the constant set keys them by the string hash of the name.
    static constexpr uint32_t kExposureHash = 0x01A1A207u;
    static constexpr uint32_t kBloomScaleHash = 0x702F17AEu;
    static constexpr uint32_t kPixelOffsetHash = 0xF01E40ECu;
    static constexpr uint32_t kPixelSizeHash = 0xC4EDDC7Au;
    static constexpr uint32_t kZoomBlurHash0 = 0xE728609Eu;
    static constexpr const char* kPostParamsName = "POST_PARAMS";
    static constexpr const char* kColorCubeLerpName = "CC_LERP_PARAMS";
    static constexpr const char* kColorCubeLayerName = "CC_LAYER_PARAMS";
    // The texture the frame's second colour attachment is registered under.
    static constexpr const char* kSecondaryBufferName = "mSecondaryRenderBuffer";
    static constexpr int32_t kColorCubeWidth = 1024;
    static constexpr int32_t kColorCubeHeight = 32;

    struct ColorCubePair
    {
        ResourceHandle mSource = INVALID_RESOURCE_HANDLE;
        ResourceHandle mDestination = INVALID_RESOURCE_HANDLE;
    };

    // Makes the quad and its layout, loads the effects and builds every buffer group at the back buffer's size;
    // follows window resizes. A bloom or screen-blur group that cannot be built asks the game to abort.
    PostProcessor(GameRenderer* renderer, SystemEventDispatcher* dispatcher);
    ~PostProcessor() override;
    PostProcessor(const PostProcessor&) = delete;
    PostProcessor& operator=(const PostProcessor&) = delete;

    // The chain over the scene image, drawn into the current target.
    void Apply(ResourceHandle input);
    // Blurs the shadow buffer in place, after the "Shadow" pass.
    void BlurShadows();
    // Each switch rebuilds its group at the back buffer's size; false when that failed.
    bool SetBloomEnabled(bool enabled);
    bool SetRimEnabled(bool enabled);
    bool SetShadowsEnabled(bool enabled);
    // A window resize rebuilds every group that follows the back buffer.
    bool OnSystemEvent(const SystemEvent& event) override;
    // Releases every buffer, target, effect and the quad; safe to call again.
    void ReleaseBuffers();

    // 0: all four colour-cube lerp values; 1 and 2: the first and second layer value; others change nothing.
    void SetColorCubeLerp(int32_t which, float value);
    // Pairs 0..2; other indices change nothing. Pair 0 without a source turns the colour cube and the
    // composite off: the image is then drawn as it is.
    void SetColorCubePair(int32_t index, ResourceHandle source, ResourceHandle destination);
    const ColorCubePair& GetColorCubePair(int32_t index) const;
    void SetEffectTime(float time) { mPostParams[0] = time; }
    void SetBlurBlend(float blend) { mPostParams[2] = blend; }
    float GetBlurBlend() const { return mPostParams[2]; }
    void SetRadialBlurRadius(float radius) { mPostParams[3] = radius; }
    float GetRadialBlurRadius() const { return mPostParams[3]; }
    const float* GetPostParams() const { return mPostParams; }
    const float* GetColorCubeLerp() const { return mColorCubeLerp; }
    const float* GetColorCubeLayer() const { return mColorCubeLayer; }
    void SetBloomScale(float scale) { mBloomScale = scale; }
    float GetBloomScale() const { return mBloomScale; }
    void SetShadowSoftness(float softness) { mShadowSoftness = softness; }
    float GetShadowSoftness() const { return mShadowSoftness; }
    // The fourth value stays as it is.
    void SetExposure(float a, float b);
    const float* GetExposure() const { return mExposure; }
    void SetPostProcessingEnabled(bool enabled) { mEnabled = enabled; }
    // Without grading the image reaches the back buffer by a copy where the back end has one; off, it is
    // always drawn as a quad, as on a back end without copies.
    void SetCopyAllowed(bool allowed) { mCopyAllowed = allowed; }
    // The bloom blurs and the screen blur's vertical step read their same-size sources with the point filter
    // where every tap is on a texel centre; off, those taps are bilinear, as the blurs were first written.
    void SetPointTapsAllowed(bool allowed) { mPointTapsAllowed = allowed; }
    bool IsPostProcessingEnabled() const { return mEnabled; }
    void SetBlurMode(BlurMode mode) { mBlurMode = mode; }
    BlurMode GetBlurMode() const { return mBlurMode; }
    void SetBlurStrength(float strength) { mBlurStrength = strength; }
    float GetBlurStrength() const { return mBlurStrength; }
    void SetRadialBlurStrength(float strength) { mRadialBlurStrength = strength; }
    float GetRadialBlurStrength() const { return mRadialBlurStrength; }

    uint32_t GetFlags() const { return mFlags; }
    bool IsBloomEnabled() const { return (mFlags & kBloomFlag) != 0; }
    bool IsRimEnabled() const { return (mFlags & kRimFlag) != 0; }
    bool IsShadowsEnabled() const { return mShadowsOn; }
    // Whether Apply grades the image (post-processing on, with the composite and colour cube pair 0): only then
    // does anything read the rim buffer, so only then is the rim pass worth its pixels.
    bool Grades() const;
    bool ReadsRimBuffer() const;
    // Whether Apply reads the world's second colour buffer: only the bloom of a graded image does.
    bool ReadsSecondaryBuffer() const;
    // What the scene nodes bind: -1 while the group is off.
    ResourceHandle GetShadowBuffer() const { return mShadow.mTexture; }
    // Whether this frame's shadow pass drew into the shadow buffer; true until a shadow pass says otherwise.
    // A buffer nothing was drawn into holds its clear colour (no shadow) alone.
    void SetShadowBufferDrawn(bool drawn) { mShadowBufferDrawn = drawn; }
    bool IsShadowBufferDrawn() const { return mShadowBufferDrawn; }
    // The same for the rim pass and its buffer, which then holds its opaque black alone: adding its rgb x alpha
    // adds exactly 0, so the composite and the blurs leave it unread.
    void SetRimBufferDrawn(bool drawn) { mRimBufferDrawn = drawn; }
    bool IsRimBufferDrawn() const { return mRimBufferDrawn; }
    // The same for the bloom's source, the world's second colour buffer, which starts each frame black: whether
    // anything drew into it that may not be black. Black alone blooms black at every level, and adding black
    // (at any finite bloom scale) adds exactly nothing, so the chain does not run and the composite reads no
    // bloom. True until the frame says otherwise.
    void SetBloomSourceDrawn(bool drawn) { mBloomSourceDrawn = drawn; }
    bool IsBloomSourceDrawn() const { return mBloomSourceDrawn; }
    // Off, the chain runs over a black source too, as it was first written.
    void SetBlackBloomSkipAllowed(bool allowed) { mBlackBloomSkipAllowed = allowed; }
    // Whether this frame's Apply runs the bloom chain and adds its levels.
    bool AddsBloom() const;
    ResourceHandle GetRimBuffer() const { return mRim.mTexture; }
    ResourceHandle GetColorCubeTexture() const { return mColorCube.mTexture; }
    ResourceHandle GetBloomTexture(int32_t level) const;
    ResourceHandle GetBlurTexture() const { return mBlur.mTexture; }
    ResourceHandle GetShadowBlurTexture() const { return mShadowBlur.mTexture; }
    ResourceHandle GetZoomTexture() const { return mZoom.mTexture; }
    ResourceHandle GetQuadVertexBuffer() const { return mQuad; }
    // The effects in load order (screen blur horizontal .. no post-processing).
    enum Effect : int32_t
    {
        Effect_BlurH,
        Effect_BlurHRim,
        Effect_BlurV,
        Effect_ShadowBlurH,
        Effect_ShadowBlurV,
        Effect_CombineColorCubes,
        Effect_RadialBlur,
        Effect_RadialBlurRim,
        Effect_BloomDownsample,
        Effect_BloomBlur,
        Effect_Composite,
        Effect_CompositeBloom,
        Effect_CompositeRim,
        Effect_CompositeBloomRim,
        Effect_None,
        Effect_Count,
    };
    ResourceHandle GetEffect(Effect effect) const { return mEffects[effect]; }

private:
    // One texture and the render target drawn into it.
    struct Buffer
    {
        ResourceHandle mTexture = INVALID_RESOURCE_HANDLE;
        ResourceHandle mTarget = INVALID_RESOURCE_HANDLE;
    };

    bool MakeBuffer(Buffer& buffer, const char* textureName, const char* managerName, int32_t width, int32_t height,
                    const char* targetName);
    void ReleaseBuffer(Buffer& buffer);
    bool BuildBloom();
    bool BuildScreenBlur();
    bool BuildRadialBlur();
    bool BuildRim();
    bool BuildShadows();
    bool BuildColorCube();
    void ResetPipeline();
    void LoadEffects();
    void Draw(Effect effect);
    void ApplyBloom();
    // The step of a texture's width or height: 1 / size, or 0 for a texture without a size (reported).
    float TexelStep(ResourceHandle texture, bool height);

    GameRenderer* mRenderer;
    SystemEventDispatcher* mDispatcher;
    uint32_t mFlags = kBloomFlag | kRimFlag;
    bool mEnabled = true;
    ResourceHandle mVertexDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mQuad = INVALID_RESOURCE_HANDLE;
    BlurMode mBlurMode = BlurMode_None;
    Buffer mBloom[kBloomLevels];
    Buffer mBloomBlur[kBloomLevels];
    Buffer mBloomDownsample[kBloomLevels];
    Buffer mBlur;
    Buffer mBlurBlur;
    float mBlurWidth = 0.0f;
    float mBlurHeight = 0.0f;
    Buffer mRim;
    ResourceHandle mRimDepth = INVALID_RESOURCE_HANDLE;
    Buffer mShadow;
    bool mShadowBufferDrawn = true;
    bool mRimBufferDrawn = true;
    bool mBloomSourceDrawn = true;
    bool mBlackBloomSkipAllowed = true;
    Buffer mShadowBlur;
    float mShadowWidth = 0.0f;
    float mShadowHeight = 0.0f;
    Buffer mZoom;
    Buffer mColorCube;
    ResourceHandle mEffects[Effect_Count] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    ColorCubePair mColorCubes[kColorCubePairs];
    float mPostParams[4] = {0.0f, 1.0f, 1.0f, 0.5f};
    float mColorCubeLerp[4] = {};
    float mColorCubeLayer[4] = {};
    float mBloomScale = 1.0f;
    float mShadowSoftness = 0.5f;
    bool mShadowsOn = true;
    float mExposure[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float mRadialBlurStrength = 0.15f;
    float mBlurStrength = 1.0f;
    bool mReportedNoColorCube = false;
    bool mCopyAllowed = true;
    bool mPointTapsAllowed = true;
};
