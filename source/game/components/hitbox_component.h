#pragma once
// The HitBox component: an entity's hit area in the ground plane, for the gameplay scripts to find what an
// attack reaches. The area is a circle, a square or a rectangle of its own size, or takes its shape from the
// entity's Physics body. It carries an enabled and an invincible flag, a hit group (what it is) and hit flags
// (what its queries hit). Queries started from one hit box walk the entity manager's spatial grid and give,
// nearest first, one entity per hierarchy whose hit box overlaps the query; each hit box keeps the queries of
// the latest tick for the debug view. It replicates as the section "HitBox Component".

#include "simlib/networked_component.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class cEntity;

struct HitCircleRecord
{
    int32_t tick;
    float x, z, radius;
};

struct HitRectRecord
{
    int32_t tick;
    float minX, minZ, maxX, maxZ;
};

// One per hierarchy found: the entity whose hit box matched, its topmost ancestor, the squared ground distance
// between the two entities.
struct HitBoxResult
{
    cEntity* entity;
    cEntity* root;
    float distanceSquared;
};

class cHitBoxComponent : public cNetworkedComponent
{
public:
    ZARN_COMPONENT_TYPE("HitBox", 0x23C21AB8u)

    enum Shape : int32_t
    {
        kPhysicsShape = 0,
        kRectangle = 1,
        kSquare = 2,
        kCircle = 3,
    };

    // cComponent.
    void GetDebugString(StringBuilder& builder) override;
    void Serialize(zarn::BitStreamWriter& writer) override;
    bool Deserialize(zarn::BitStreamReader& reader) override;

    // The own size, or the Physics target size when the shape comes from the body.
    float GetSize() const;
    float GetDepth() const;
    void SetShape(int32_t shape, float size);
    void UsePhysicsShape() { mShape = kPhysicsShape; }

    // Both append to results, sorted nearest first, and record the query for this tick.
    void FindHitBoxesInCircle(float x, float z, float radius, float maxSize, std::vector<HitBoxResult>& results);
    void FindHitBoxesInRect(float x1, float z1, float x2, float z2, float maxSize, std::vector<HitBoxResult>& results);
    // The exact tests of a query shape against a target hit box.
    static bool OverlapsCircle(float x, float z, float radius, const cHitBoxComponent& target);
    static bool OverlapsRect(float x1, float z1, float x2, float z2, const cHitBoxComponent& target);
    // The queries of the latest tick; the list empties once read in a later tick.
    void TakeHitCircles(std::vector<HitCircleRecord>& out);
    void TakeHitRects(std::vector<HitRectRecord>& out);

    int32_t GetShape() const { return mShape; }
    float GetOwnSize() const { return mSize; }
    bool IsEnabled() const { return mEnabled; }
    void SetEnabled(bool enabled) { mEnabled = enabled; }
    bool IsInvincible() const { return mInvincible; }
    void SetInvincible(bool invincible) { mInvincible = invincible; }
    uint8_t GetHitGroup() const { return mHitGroup; }
    void SetHitGroup(uint32_t group) { mHitGroup = uint8_t(group); }
    uint8_t GetHitFlags() const { return mHitFlags; }
    void SetHitFlags(uint32_t flags) { mHitFlags = uint8_t(flags); }
    int32_t GetLastHitTick() const { return mLastHitTick; }
    const std::vector<HitCircleRecord>& GetCircleHistory() const { return mCircleHistory; }
    const std::vector<HitRectRecord>& GetRectHistory() const { return mRectHistory; }

private:
    // The shape this hit box acts with (Physics shapes mapped) and its half extents at its entity.
    int32_t GetEffectiveShape() const;
    void GetHalfExtents(float& halfX, float& halfZ) const;
    int32_t GetCurrentTick() const;
    // The target test of one entity met in a cell; the closer of two hits in one hierarchy stays.
    template <class Overlaps>
    void TestTarget(cEntity* target, Overlaps&& overlaps, std::vector<HitBoxResult>& results) const;
    void FinishQuery(size_t firstResult, std::vector<HitBoxResult>& results) const;

    int32_t mShape = kPhysicsShape;
    float mSize = 0.0f;
    bool mEnabled = true;
    bool mInvincible = false;
    uint8_t mHitGroup = 0;
    uint8_t mHitFlags = 0;
    std::vector<HitCircleRecord> mCircleHistory;
    std::vector<HitRectRecord> mRectHistory;
    int32_t mLastHitTick = -1;
};
