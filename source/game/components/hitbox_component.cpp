/*
 * Finds the hit boxes that a circle or rectangle on the ground plane meets, and carries a hit
 * box's own state over the network. A query takes candidates from the manager's spatial grid,
 * TestTarget filters them down to the nearest for each hierarchy root, and FinishQuery sorts the
 * results. Accepted queries also go into a history that TakeHitCircles and TakeHitRects hand out.
 * With kPhysicsShape the size and shape come from the entity's physics, so the overlap tests use
 * GetSize and GetEffectiveShape rather than the fields.
 */
#include "game/components/hitbox_component.h"

#include "game/components/physics_component.h"
#include "networklib/network_serialization_helper.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/simulation.h"
#include "util/string_builder.h"
#include "zarn_sys/bit_stream.h"

#include <algorithm>
#include <cmath>

namespace
{

const char* const kSourcePath = "source\\game\\components\\HitBoxComponent";

void LogLoadError(int line, const char* field)
{
    NetworkSerializationHelper::LogLoadError(kSourcePath, line, field);
}

// Whether the circle reaches the box: its centre strictly inside, or the nearest point of the box closer
// than the radius.
bool CircleMeetsBox(float cx, float cz, float radius, float minX, float minZ, float maxX, float maxZ)
{
    if (minX < cx && cx < maxX && minZ < cz && cz < maxZ)
        return true;
    // Clamping each axis gives the point of the box nearest to the centre. std::clamp needs a
    // minimum not above its maximum, so the box has to be ordered.
    const float nearX = std::clamp(cx, minX, maxX);
    const float nearZ = std::clamp(cz, minZ, maxZ);
    const float dx = cx - nearX;
    const float dz = cz - nearZ;
    // For a box ending at x = 4 and a centre level with it at x = 5, radius 2 meets it (4 > 1) and
    // radius 1 does not (1 > 1 fails): touching is no hit.
    return radius * radius > dx * dx + dz * dz;
}

} // namespace

int32_t cHitBoxComponent::GetCurrentTick() const
{
    const cSimulation* simulation = GetEntity() != nullptr ? GetEntity()->GetSimulation() : nullptr;
    return simulation != nullptr ? int32_t(simulation->GetTick()) : 0;
}

float cHitBoxComponent::GetSize() const
{
    if (mShape == kPhysicsShape)
        if (const cPhysicsComponent* physics = GetEntity() != nullptr ? GetEntity()->GetPhysicsComponent() : nullptr)
            return physics->GetTargetSize();
    return mSize;
}

float cHitBoxComponent::GetDepth() const
{
    // A rectangle derives its depth from its size, while squares and circles are as deep as they
    // are wide. Other shapes ask the physics component below.
    switch (mShape)
    {
    case kRectangle:
        return PhysicsDepthForSize(mSize);
    case kSquare:
    case kCircle:
        return mSize;
    default:
        break;
    }
    if (const cPhysicsComponent* physics = GetEntity() != nullptr ? GetEntity()->GetPhysicsComponent() : nullptr)
        return physics->GetDepth();
    return mSize;
}

void cHitBoxComponent::SetShape(int32_t shape, float size)
{
    // Nothing is checked here: a shape the overlap tests do not know is never hit, and with
    // kPhysicsShape the size counts only while the entity has no physics.
    mShape = shape;
    mSize = size;
}

int32_t cHitBoxComponent::GetEffectiveShape() const
{
    if (mShape != kPhysicsShape)
        return mShape;
    const cPhysicsComponent* physics = GetEntity() != nullptr ? GetEntity()->GetPhysicsComponent() : nullptr;
    if (physics == nullptr)
        return kCircle;
    // Physics shapes not listed here are treated as circles, as is an entity without physics.
    switch (physics->GetShape())
    {
    case cPhysicsComponent::kRoundRect:
    case cPhysicsComponent::kRoundLine:
    case cPhysicsComponent::kRoundColumn:
        return kRectangle;
    case cPhysicsComponent::kRoundSquare:
        return kSquare;
    default:
        return kCircle;
    }
}

void cHitBoxComponent::GetHalfExtents(float& halfX, float& halfZ) const
{
    // The size is a half-width: size 2 gives a box from 2 left to 2 right of the entity's
    // position, 4 wide.
    const float s = GetSize();
    halfX = s;
    halfZ = GetEffectiveShape() == kRectangle ? PhysicsDepthForSize(s) : s;
}

void cHitBoxComponent::GetDebugString(StringBuilder& builder)
{
    static const char* const kShapeNames[] = {"Rectangle", "Square", "Circle"};
    const int32_t shape = mShape == kPhysicsShape ? GetEffectiveShape() : mShape;
    builder.AppendCStr("Size: ");
    builder.AppendFloat(mSize);
    builder.AppendCStr(" Shape: ");
    builder.AppendCStr(shape >= kRectangle && shape <= kCircle ? kShapeNames[shape - 1] : "Unknown");
    builder.AppendCStr(" Enabled: ");
    builder.AppendCStr(mEnabled ? "true" : "false");
    builder.AppendCStr(" Invincible: ");
    builder.AppendCStr(mInvincible ? "true" : "false");
    builder.AppendCStr(" HitGroup: ");
    builder.AppendInt(mHitGroup);
    builder.AppendCStr(" HitFlags: ");
    builder.AppendInt(mHitFlags);
}

bool cHitBoxComponent::OverlapsCircle(float qx, float qz, float qr, const cHitBoxComponent& target)
{
    const float s = target.GetSize();
    // Written as negations so that NaN is refused along with zero and negative sizes.
    if (!(qr > 0.0f) || !(s > 0.0f))
        return false;
    const zarn::Vector3& p = target.GetEntity()->GetCachedWorldPosition();
    switch (target.GetEffectiveShape())
    {
    case kCircle:
    {
        // Two circles meet when their centres are closer than both radii together, compared as
        // squares: sizes 1 and 2 at distance 2.9 give 9 > 8.41, a hit, while at distance 3 they
        // only touch and miss.
        const float reach = s + qr;
        const float dx = p.x - qx;
        const float dz = p.z - qz;
        return reach * reach > dx * dx + dz * dz;
    }
    case kRectangle:
    case kSquare:
    {
        float hx = 0.0f;
        float hz = 0.0f;
        target.GetHalfExtents(hx, hz);
        return CircleMeetsBox(qx, qz, qr, p.x - hx, p.z - hz, p.x + hx, p.z + hz);
    }
    default:
        return false;
    }
}

bool cHitBoxComponent::OverlapsRect(float x1, float z1, float x2, float z2, const cHitBoxComponent& target)
{
    const float s = target.GetSize();
    if (!(x2 > x1) || !(z2 > z1) || !(s > 0.0f))
        return false;
    const zarn::Vector3& p = target.GetEntity()->GetCachedWorldPosition();
    switch (target.GetEffectiveShape())
    {
    case kRectangle:
    case kSquare:
    {
        float hx = 0.0f;
        float hz = 0.0f;
        target.GetHalfExtents(hx, hz);
        // Two boxes meet when their spans overlap on both axes; spans that only share an edge do
        // not count.
        return x1 < p.x + hx && x2 > p.x - hx && z1 < p.z + hz && z2 > p.z - hz;
    }
    case kCircle:
        // The roles are swapped here: the target is the circle and the query is the box.
        return CircleMeetsBox(p.x, p.z, s, x1, z1, x2, z2);
    default:
        return false;
    }
}

// Adds the target if it can be hit and overlaps, with the overlap test run only after the others
// have passed. Targets under the same hierarchy root share one result, the nearest.
template <class Overlaps>
void cHitBoxComponent::TestTarget(cEntity* target, Overlaps&& overlaps, std::vector<HitBoxResult>& results) const
{
    if (target->IsRetired() || !target->IsVisible())
        return;
    const cHitBoxComponent* hitBox = target->GetHitBoxComponent();
    // The target's group is matched bit by bit against this component's flags: flags 6 reach group
    // 2, as they share a bit, but not group 1.
    if (hitBox == nullptr || !hitBox->mEnabled || (hitBox->mHitGroup & mHitFlags) == 0)
        return;
    cEntity* root = target;
    // One invisible ancestor rules the target out; otherwise the walk ends at the topmost entity,
    // which is the target itself if it has no parent.
    for (cEntity* parent = target->GetParent(); parent != nullptr; parent = parent->GetParent())
    {
        if (!parent->IsVisible())
            return;
        root = parent;
    }
    // An entity never hits itself or its own children.
    const cEntity* self = GetEntity();
    if (root == self || !overlaps(*hitBox))
        return;
    const zarn::Vector3& a = target->GetCachedWorldPosition();
    const zarn::Vector3& b = self->GetCachedWorldPosition();
    // Squared ground distance between the two entities' positions; height and hit box sizes do not
    // count.
    const float d = (a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z);
    for (HitBoxResult& result : results)
    {
        if (result.root != root)
            continue;
        // With distances 9 and then 4 under one root, the second replaces the first; a tie keeps
        // the earlier one.
        if (d < result.distanceSquared)
            result = {target, root, d};
        return;
    }
    results.push_back({target, root, d});
}

void cHitBoxComponent::FinishQuery(size_t firstResult, std::vector<HitBoxResult>& results) const
{
    std::sort(results.begin(), results.end(),
              [](const HitBoxResult& a, const HitBoxResult& b) { return a.distanceSquared < b.distanceSquared; });
    const int32_t tick = GetCurrentTick();
    for (size_t i = firstResult; i < results.size(); ++i)
        results[i].entity->GetHitBoxComponent()->mLastHitTick = tick;
}

void cHitBoxComponent::FindHitBoxesInCircle(float x, float z, float r, float maxSize,
                                            std::vector<HitBoxResult>& results)
{
    cEntity* self = GetEntity();
    cEntityManager* manager = self != nullptr ? self->GetManager() : nullptr;
    if (!(r > 0.0f) || manager == nullptr)
        return;
    // If a maxSize of 4 had a depth of 3, the half-diagonal would be 5 and a query of radius 2
    // would search 7. A hit box larger than maxSize can be missed.
    const float depth = PhysicsDepthForSize(maxSize);
    // The query grown by the largest hit box half-diagonal the caller expects.
    const float searchRadius = r + std::sqrt(depth * depth + maxSize * maxSize);
    const size_t first = results.size();
    // The grid visits only cells that exist, so a huge or infinite radius costs the occupied cells and no
    // more; a NaN anywhere visits none.
    manager->GetSpatialHash().ForEachCellInRange(
        x, z, searchRadius,
        [&](const EntitySpatialHash::Slot* slots, size_t count)
        {
            for (size_t i = 0; i < count; ++i)
                if (cEntity* target = slots[i].entity)
                    TestTarget(
                        target, [&](const cHitBoxComponent& hitBox) { return OverlapsCircle(x, z, r, hitBox); },
                        results);
        });
    FinishQuery(first, results);
    const int32_t tick = GetCurrentTick();
    // The history holds the queries of one tick: the first query of a new tick drops the older
    // ones, so they do not pile up when nothing takes them.
    if (!mCircleHistory.empty() && mCircleHistory.back().tick != tick)
        mCircleHistory.clear();
    mCircleHistory.push_back({tick, x, z, r});
}

void cHitBoxComponent::FindHitBoxesInRect(float x1, float z1, float x2, float z2, float maxSize,
                                          std::vector<HitBoxResult>& results)
{
    cEntity* self = GetEntity();
    cEntityManager* manager = self != nullptr ? self->GetManager() : nullptr;
    if (!(x1 < x2 && z1 < z2) || manager == nullptr)
        return;
    const float depth = PhysicsDepthForSize(maxSize);
    const EntitySpatialHash& grid = manager->GetSpatialHash();
    const double cellSize = grid.GetCellSize();
    const size_t first = results.size();
    // Uses floor because a cast would round towards zero: with cells of 4, an edge at -1 lies in
    // cell -1, not 0. The doubles keep precision for far coordinates.
    grid.ForEachCellInRect(std::floor((double(x1) - maxSize) / cellSize), std::floor((double(x2) + maxSize) / cellSize),
                           std::floor((double(z1) - depth) / cellSize), std::floor((double(z2) + depth) / cellSize),
                           [&](const EntitySpatialHash::Slot* slots, size_t count)
                           {
                               for (size_t i = 0; i < count; ++i)
                                   if (cEntity* target = slots[i].entity)
                                       TestTarget(
                                           target,
                                           [&](const cHitBoxComponent& hitBox)
                                           { return OverlapsRect(x1, z1, x2, z2, hitBox); },
                                           results);
                           });
    FinishQuery(first, results);
    const int32_t tick = GetCurrentTick();
    if (!mRectHistory.empty() && mRectHistory.back().tick != tick)
        mRectHistory.clear();
    mRectHistory.push_back({tick, x1, z1, x2, z2});
}

void cHitBoxComponent::TakeHitCircles(std::vector<HitCircleRecord>& out)
{
    out.insert(out.end(), mCircleHistory.begin(), mCircleHistory.end());
    // Records of the running tick stay, so a second call in that tick hands them out again along
    // with newer ones; older records are handed out once and dropped.
    if (!mCircleHistory.empty() && mCircleHistory.back().tick != GetCurrentTick())
        mCircleHistory.clear();
}

void cHitBoxComponent::TakeHitRects(std::vector<HitRectRecord>& out)
{
    out.insert(out.end(), mRectHistory.begin(), mRectHistory.end());
    if (!mRectHistory.empty() && mRectHistory.back().tick != GetCurrentTick())
        mRectHistory.clear();
}

// The order and bit widths have to match those in Deserialize, which reads the values back one by
// one.
void cHitBoxComponent::Serialize(zarn::BitStreamWriter& writer)
{
    writer.WriteBool(mEnabled);
    writer.WriteBool(mInvincible);
    writer.WriteUInt8(mHitGroup, 8);
    writer.WriteUInt8(mHitFlags, 8);
    writer.WriteUInt8(uint8_t(mShape & 3), 2);
    // The physics component gives the size for kPhysicsShape, so none is sent; the reader decides
    // by the shape whether to expect one.
    if (mShape != kPhysicsShape)
        writer.WriteHalfFloat(mSize);
}

// Fields are stored as they are read: a failure part way returns false but leaves the earlier ones
// changed. Shape and size are stored only once both are read.
bool cHitBoxComponent::Deserialize(zarn::BitStreamReader& reader)
{
    bool flag = false;
    if (!reader.ReadBool(flag))
    {
        LogLoadError(585, "mEnabled");
        return false;
    }
    mEnabled = flag;
    if (!reader.ReadBool(flag))
    {
        LogLoadError(586, "mInvincible");
        return false;
    }
    mInvincible = flag;
    // Through locals: a short read clears what it reads into.
    uint8_t value = 0;
    if (!reader.ReadUInt8(value, 8))
    {
        LogLoadError(587, "mHitGroup");
        return false;
    }
    mHitGroup = value;
    if (!reader.ReadUInt8(value, 8))
    {
        LogLoadError(588, "mHitFlags");
        return false;
    }
    mHitFlags = value;
    uint8_t shape = 0;
    if (!reader.ReadUInt8(shape, 2))
    {
        LogLoadError(591, "shape");
        return false;
    }
    float size = 0.0f;
    // A peer's size that is no number is refused with the field's error.
    if (shape != kPhysicsShape && (!reader.ReadHalfFloat(size) || !std::isfinite(size)))
    {
        LogLoadError(595, "size");
        return false;
    }
    if (shape != mShape || size != mSize)
    {
        mShape = shape;
        mSize = shape != kPhysicsShape ? size : 0.0f;
    }
    return true;
}
