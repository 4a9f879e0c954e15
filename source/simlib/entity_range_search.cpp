#include "simlib/entity_manager.h"

#include "util/tag_set.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

// The sort keys of one result, computed once: a comparison then reads no entity. A NaN key (a caller's own
// entry with a broken position) sorts last rather than breaking the sort.
cEntityManager::RangeHit MakeHit(cEntity* entity, const zarn::Vector3& position, const zarn::Vector3& centre,
                                 uint32_t sequence)
{
    const float ground = (position.x - centre.x) * (position.x - centre.x) +
                         (position.z - centre.z) * (position.z - centre.z);
    const float height = std::fabs(position.y - centre.y);
    const float kInfinity = std::numeric_limits<float>::infinity();
    return {ground == ground ? ground : kInfinity, height == height ? height : kInfinity, sequence, entity};
}

} // namespace

void cEntityManager::FindEntitiesInRange(const zarn::Vector3& centre, const cTagSet* mustTags, const cTagSet* cantTags,
                                         const cTagSet* oneOfTags, float radius, std::vector<cEntity*>& out) const
{
    const float r2 = radius * radius;
    std::vector<RangeHit>& hits = mRangeHits;
    hits.clear();
    // The caller's own entries are sorted with the matches.
    for (cEntity* entity : out)
        hits.push_back(MakeHit(entity, entity->GetCachedWorldPosition(), centre, uint32_t(hits.size())));
    const size_t before = hits.size();

    mSpatialHash.ForEachCellInRange(
        centre.x, centre.z, radius,
        [&](const EntitySpatialHash::Slot* slots, size_t count)
        {
            for (size_t i = 0; i < count; ++i)
            {
                const EntitySpatialHash::Slot& slot = slots[i];
                if (slot.entity == nullptr)
                    continue;
                // The filters only decide what matches, so the distance, read from the grid's copy of the
                // position, goes before the tags, which have to be read from the entity.
                const zarn::Vector3 d = slot.position - centre;
                // A NaN distance is no match.
                if (!(zarn::Dot(d, d) <= r2))
                    continue;
                // Read through a const entity: a search writes nothing to what it finds.
                const cTagSet& tags = static_cast<const cEntity*>(slot.entity)->GetTags();
                if (oneOfTags != nullptr && !tags.HasAnyTag(*oneOfTags))
                    continue;
                if (mustTags != nullptr && !tags.HasAllTags(*mustTags))
                    continue;
                if (cantTags != nullptr && tags.HasAnyTag(*cantTags))
                    continue;
                hits.push_back(MakeHit(slot.entity, slot.position, centre, uint32_t(hits.size())));
            }
        });

    if (hits.size() == before && before <= 1)
        return;
    // Equal distances keep the order in which the cells were visited.
    std::sort(hits.begin(), hits.end(),
              [](const RangeHit& a, const RangeHit& b)
              {
                  if (a.ground != b.ground)
                      return a.ground < b.ground;
                  if (a.height != b.height)
                      return a.height < b.height;
                  return a.sequence < b.sequence;
              });
    out.resize(hits.size());
    for (size_t i = 0; i < hits.size(); ++i)
        out[i] = hits[i].entity;
}
