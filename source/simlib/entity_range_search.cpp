#include "simlib/entity_manager.h"

#include "util/tag_set.h"

#include <algorithm>
#include <cmath>

void cEntityManager::FindEntitiesInRange(const zarn::Vector3& centre, const cTagSet* mustTags, const cTagSet* cantTags,
                                         const cTagSet* oneOfTags, float radius, std::vector<cEntity*>& out) const
{
    const float r2 = radius * radius;
    mSpatialHash.ForEachCellInRange(centre.x, centre.z, radius,
                                    [&](const EntitySpatialHash::Cell& cell)
                                    {
                                        for (cEntity* entity : cell.entities)
                                        {
                                            const cTagSet& tags = entity->GetTags();
                                            if (oneOfTags != nullptr && !tags.HasAnyTag(*oneOfTags))
                                                continue;
                                            if (mustTags != nullptr && !tags.HasAllTags(*mustTags))
                                                continue;
                                            if (cantTags != nullptr && tags.HasAnyTag(*cantTags))
                                                continue;
                                            const zarn::Vector3 d = entity->GetCachedWorldPosition() - centre;
                                            // A NaN distance is no match: it would also break the sort.
                                            if (!(zarn::Dot(d, d) <= r2))
                                                continue;
                                            out.push_back(entity);
                                        }
                                    });

    std::sort(out.begin(), out.end(),
              [&centre](const cEntity* a, const cEntity* b)
              {
                  const zarn::Vector3& pa = a->GetCachedWorldPosition();
                  const zarn::Vector3& pb = b->GetCachedWorldPosition();
                  const float da = (pa.x - centre.x) * (pa.x - centre.x) + (pa.z - centre.z) * (pa.z - centre.z);
                  const float db = (pb.x - centre.x) * (pb.x - centre.x) + (pb.z - centre.z) * (pb.z - centre.z);
                  if (da != db)
                      return da < db;
                  return std::fabs(pa.y - centre.y) < std::fabs(pb.y - centre.y);
              });
}
