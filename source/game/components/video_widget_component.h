#pragma once
// The VideoWidget component: plays a movie inside the interface through a video node of its own, hung under
// the entity's UI node (the entity's UITransform makes that node, so it is attached first). It forwards
// loading, playing, pausing and stopping to the node, reports the playback state and duration, sets size,
// anchors, colour adjustments, the buffered frames and a blend texture, and gives its entity bounds and a
// hit test. An entity without a UI node gets no video node: the widget then does nothing and reports nothing.

#include "game/components/entity_bounds_provider.h"
#include "game/render/video_node.h"
#include "simlib/component.h"

#include <cstdint>
#include <memory>

class cVideoWidget final : public cComponent, public IEntityBoundsProvider
{
public:
    ZARN_COMPONENT_TYPE("VideoWidget", 0x3A06347Fu)

    cVideoWidget() = default;
    ~cVideoWidget() override;

    // Makes the node "video" in the interface stage as the UI node's last child; refused, with a log line,
    // when the entity has no UI node.
    void OnAddedToEntity() override;

    bool LoadMovie(const char* name);
    void PlayMovie(bool loop);
    void PauseMovie();
    void StopMovie();
    bool IsDone() const { return GetState() == VideoState_Done; }
    bool IsPaused() const { return GetState() == VideoState_Paused; }
    bool IsPlaying() const { return GetState() == VideoState_Playing; }
    int64_t GetDuration() const { return mNode != nullptr ? mNode->GetDuration() : 0; }
    void SetBufferedFrames(int32_t frames);
    bool SetBlendTexture(const char* name);
    void SetBlendFactorAndThreshold(float factor, float threshold);
    void SetSize(float width, float height);
    void GetSize(float& width, float& height) const;
    // 0 centre, 1 left / top, 2 right / bottom, 3 none.
    void SetHAnchor(int32_t anchor);
    void SetVAnchor(int32_t anchor);
    void SetMultColor(uint32_t rgba);
    void SetAddColor(uint32_t rgba);
    void SetHue(float hue);
    void SetBrightness(float brightness);
    void SetSaturation(float saturation);

    // The box around the node's origin as the anchors place it.
    void GetBounds(zarn::AABB& out, int32_t a, int32_t b) override;
    // Interface points only: inside the box centred on the node, whatever the anchors.
    bool HitTest(bool worldQuery, const zarn::Vector2& point, zarn::Vector3& hit) override;

    // Null until attached, and for an entity without a UI node.
    VideoNode* GetNode() const { return mNode.get(); }

private:
    VideoState GetState() const { return mNode != nullptr ? mNode->GetState() : VideoState_Stopped; }

    std::unique_ptr<VideoNode> mNode;
};
