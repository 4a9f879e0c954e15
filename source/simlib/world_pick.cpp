/*
 * Finds the entity under a screen point. PickWorld turns the point into a ray, finds where it
 * meets the ground plane, and chooses a stretch of ground cells from there towards the camera. The
 * spatial hash hands the slots of those cells to PickInCell, which filters the entities, resolves
 * which one a hit names, and keeps the nearest in a shared PickQuery. The flag changes both the
 * tags required and the area searched.
 */
#include "simlib/entity_manager.h"

#include "game/components/anim_state_component.h"
#include "game/render/camera.h"
#include "game/render/scene_graph_node.h"
#include "mathlib/frustum.h"
#include "mathlib/intersections.h"
#include "simlib/entity_host.h"

#include <algorithm>
#include <cmath>

namespace
{

// Tags with a role in the world pick.
constexpr uint32_t kPickParentTag = 0x00661992u;
constexpr uint32_t kNeverPickTag = 0x51C00138u;
constexpr uint32_t kFlagPickTag = 0x938D56C3u;
constexpr uint32_t kPickWhileFollowingTag = 0xA19D0E21u;
constexpr uint32_t kNoClickTag = 0xBD10E867u;

constexpr float kPickRadius = 8.0f;
constexpr float kMaxLookAhead = 30.0f;
constexpr float kFlagReach = 100.0f;

struct PickQuery
{
    zarn::Frustum frustum;
    zarn::Vector3 cameraPosition;
    bool flag = false;
    zarn::Vector2 screenPoint;
    std::vector<PickRecord>* results = nullptr;
    // Means nothing until best is set, so the comparison tests best first.
    float bestDistance = 0.0f;
    cEntity* best = nullptr;
};

// Squared distances order the same way as real ones and need no square root.
float DistanceSquared(const zarn::Vector3& a, const zarn::Vector3& b)
{
    const zarn::Vector3 d = a - b;
    return zarn::Dot(d, d);
}

// The checks on the hit entity come first, with its hit test last; the tag rules after that apply
// to the target, which may be an ancestor.
void PickInCell(PickQuery& query, const EntitySpatialHash::Slot* slots, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        cEntity* entity = slots[i].entity;
        if (entity == nullptr)
            continue;
        if (!entity->IsVisibleInHierarchy())
            continue;
        const cAnimStateComponent* animState = entity->GetAnimStateComponent();
        if (!entity->HasTagHash(kPickWhileFollowingTag) && animState != nullptr && animState->IsDrawnByLeader())
            continue;
        const SceneGraphNode* node = entity->GetWorldNode();
        if (node == nullptr || !query.frustum.IntersectsAABB(node->mWorldBounds))
            continue;
        zarn::Vector3 hit;
        if (!entity->HitTest(query.screenPoint, hit))
            continue;

        // The hierarchy has no loops, so the walk up ends.
        cEntity* target = entity;
        bool skip = false;
        // Climbs as long as the current entity carries the parent tag. If a tagged entity has no
        // parent, the hit is dropped without the flag; with it, that entity stays the target and
        // must still pass the tag tests below.
        while (target->HasTagHash(kPickParentTag))
        {
            if (target->GetParent() != nullptr)
            {
                target = target->GetParent();
                continue;
            }
            skip = !query.flag;
            break;
        }
        if (skip || target->HasTagHash(kNeverPickTag))
            continue;
        if (!query.flag && target->HasTagHash(kNoClickTag))
            continue;
        if (query.flag && !target->HasTagHash(kFlagPickTag))
            continue;

        // Records one entry per hit entity, so two parts of one parent give two entries with the
        // same target. The recorded distance is to the entity's position, while the best pick is
        // judged by the hit point, so the first sorted record need not be the returned entity.
        if (query.results != nullptr)
            query.results->push_back(PickRecord{DistanceSquared(query.cameraPosition, entity->GetCachedWorldPosition()),
                                                target, entity->GetAnimStateComponent()});
        const float distance = DistanceSquared(query.cameraPosition, hit);
        if ((query.best == nullptr || distance < query.bestDistance) && target->IsVisible())
        {
            query.best = target;
            query.bestDistance = distance;
        }
    }
}

} // namespace

cEntity* cEntityManager::PickWorld(bool flag, const zarn::Vector2& screenPoint, std::vector<PickRecord>* results)
{
    // Cleared before the camera check, so a pick without a camera leaves no old records.
    if (results != nullptr)
        results->clear();
    cCamera* camera = mHost != nullptr ? mHost->GetActiveCamera() : nullptr;
    if (camera == nullptr)
        return nullptr;

    zarn::Vector3 origin;
    zarn::Vector3 direction;
    camera->ScreenToWorldRay(screenPoint, origin, direction);
    float distance = 0.0f;
    // Holds world x and z, so ground.y is a z coordinate. It stays at (0, 0) if the ray misses the
    // plane.
    zarn::Vector2 ground{0.0f, 0.0f};
    if (zarn::RayIntersectsPlane(origin, direction, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0.0f, distance, false))
        ground = {origin.x + direction.x * distance, origin.z + direction.z * distance};

    PickQuery query;
    query.flag = flag;
    query.screenPoint = screenPoint;
    query.results = results;
    query.cameraPosition = camera->GetPosition();
    query.frustum = camera->GetFrustum();

    const float toOriginX = origin.x - ground.x;
    const float toOriginZ = origin.z - ground.y;
    const float h = std::sqrt(toOriginX * toOriginX + toOriginZ * toOriginZ);
    // A ray straight down (direction.y = -1) gives 0. With direction.y = -0.5 and h = 20 it gives
    // 10, and the cap holds it to 30 units.
    const float lookAhead = std::min(kMaxLookAhead, (1.0f + direction.y) * h);
    zarn::Vector2 ahead = ground;
    // With the camera right above the ground point h is 0, and dividing by it would give NaN.
    if (h > 0.0f)
        ahead = {ground.x + toOriginX / h * lookAhead, ground.y + toOriginZ / h * lookAhead};

    const auto visit = [&query](const EntitySpatialHash::Slot* slots, size_t count) { PickInCell(query, slots, count); };
    const double size = mSpatialHash.GetCellSize();
    const auto segmentPick = [&](const zarn::Vector2& a, const zarn::Vector2& b)
    {
        // Floor keeps negative coordinates in the right cell: with a cell size of 4, x = 1 less
        // the radius of 8 gives -1.75 and so cell -2, where truncation would give -1.
        mSpatialHash.ForEachCellInRect(std::floor((double(std::min(a.x, b.x)) - kPickRadius) / size),
                                       std::floor((double(std::max(a.x, b.x)) + kPickRadius) / size),
                                       std::floor((double(std::min(a.y, b.y)) - kPickRadius) / size),
                                       std::floor((double(std::max(a.y, b.y)) + kPickRadius) / size), visit);
    };

    if (!flag)
    {
        // A steep view searches around the ground point; a flatter one covers the rectangle from
        // there towards the camera.
        if (lookAhead < kPickRadius)
            mSpatialHash.ForEachCellInRange(ground.x, ground.y, kPickRadius, visit);
        else
            segmentPick(ground, ahead);
    }
    else if (lookAhead < kPickRadius)
    {
        // With the flag set, the search also reaches 100 units towards negative z. The branches
        // below add that reach to whichever end has the lower z, so the rectangle still covers
        // both ground and ahead.
        segmentPick({ground.x, ground.y - kFlagReach}, ground);
    }
    else if (ahead.y >= ground.y)
    {
        segmentPick({ground.x, ground.y - kFlagReach}, ahead);
    }
    else
    {
        segmentPick(ground, {ahead.x, ahead.y - kFlagReach});
    }

    if (results != nullptr)
        std::sort(results->begin(), results->end(),
                  [](const PickRecord& a, const PickRecord& b)
                  {
                      // NaN distances (from broken positions) go last, keeping the order strict.
                      if (b.distance != b.distance)
                          return a.distance == a.distance;
                      return a.distance < b.distance;
                  });
    return query.best;
}
