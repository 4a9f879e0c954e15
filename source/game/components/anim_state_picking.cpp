// Picking and bounds of an animated entity, from the frame its node shows: a pick ray goes into the node's
// space (billboard or ground orientation times scale for a world entity, the facing flip for an interface one)
// and meets the frame's box, then each shown element's box and triangles. Symbol positions come from the
// same node matrix.

#include "game/components/anim_state_component.h"

#include "animlib/anim_build.h"
#include "animlib/anim_file.h"
#include "game/render/camera.h"
#include "mathlib/intersections.h"
#include "simlib/entity.h"
#include "simlib/entity_host.h"
#include "simlib/entity_manager.h"

namespace
{

// Largest finite float. GetBounds uses it to build an inverted box, with min at the positive end
// and max at the negative.
constexpr float kEmptyExtent = 3.4028235e38f;

cCamera* ActiveCameraOf(const cEntity* entity)
{
    // Each link may be null: an entity with no manager, or a manager with no host, gives a null
    // camera, which callers must handle.
    IEntityHost* host =
        entity != nullptr && entity->GetManager() != nullptr ? entity->GetManager()->GetHost() : nullptr;
    return host != nullptr ? host->GetActiveCamera() : nullptr;
}

bool IsDegenerate(const zarn::Matrix4& m)
{
    // Only three diagonal elements are compared, exactly with zero. RayTest asks this before
    // inverting, since a matrix with a zero scale has no inverse.
    return m[0] == 0.0f || m[5] == 0.0f || m[10] == 0.0f;
}

// The ray in the space the matrix maps from: the origin through the inverse, the direction through the
// inverse without its translation.
void IntoSpace(const zarn::Matrix4& space, const zarn::Vector3& origin, const zarn::Vector3& direction,
               zarn::Vector3& localOrigin, zarn::Vector3& localDirection)
{
    zarn::Matrix4 inverse;
    zarn::Matrix4::Inverse(inverse, space);
    localOrigin = zarn::Matrix4::TransformPoint(inverse, origin);
    // Elements 3, 7 and 11 hold the translation. They are cleared only after the origin has been
    // transformed, because a direction must not be shifted. It is not normalised, so it carries
    // the inverse's scale.
    inverse[3] = inverse[7] = inverse[11] = 0.0f;
    localDirection = zarn::Matrix4::TransformPoint(inverse, direction);
}

// Identity with y flipped, and x too for the facings drawn mirrored on screen (left, up-left, down-left).
zarn::Matrix4 FacingFlip(uint32_t facing)
{
    zarn::Matrix4 flip;
    flip[5] = -1.0f;
    if (facing == 2 || facing == 5 || facing == 7)
        flip[0] = -1.0f;
    return flip;
}

} // namespace

// Dereferences the entity and mNode unchecked, so callers go through LiveEntity first. The result
// is true on both paths.
bool cAnimStateComponent::WorldNodeMatrix(zarn::Matrix4& out) const
{
    const cEntity* entity = GetEntity();
    const zarn::Matrix4 world = entity->GetWorldTransform();
    out = mNode->ScaleMatrix(world, mNode->mScale[1]);
    if (mNode->GetFacing() == kNoFacing)
        return true;
    cCamera* camera = ActiveCameraOf(entity);
    // Without a camera the default matrix stands in for the view.
    const zarn::Matrix4 view = camera != nullptr ? camera->GetViewMatrix() : zarn::Matrix4();
    // The scaled matrix is the right-hand factor, so scale applies before orientation. It is
    // copied first because out is also the destination.
    zarn::Matrix4::Multiply(out, mNode->OrientationMatrix(world, view), zarn::Matrix4(out));
    return true;
}

// Narrows in steps: node matrix, frame box, element box, triangles. hit is written only when the
// result is true.
bool cAnimStateComponent::RayTest(bool worldPick, const zarn::Vector2& point, zarn::Vector3& hit, bool bbOnly)
{
    const cEntity* entity = LiveEntity();
    if (entity == nullptr || mNode->GetCurrentAnim() == nullptr || mNode->mScale[0] == 0.0f || mNode->mScale[1] == 0.0f)
        return false;
    const bool worldEntity = entity->GetTransformComponent() != nullptr;
    zarn::Matrix4 node;
    zarn::Vector3 origin;
    zarn::Vector3 direction;
    if (worldEntity)
    {
        // A world entity answers only world picks and an interface entity only the others, so a
        // mismatch misses before any ray is built.
        if (!worldPick || IsDegenerate(entity->GetWorldTransform()))
            return false;
        cCamera* camera = ActiveCameraOf(entity);
        if (camera == nullptr)
            return false;
        WorldNodeMatrix(node);
        camera->ScreenToWorldRay(point, origin, direction);
    }
    else
    {
        const zarn::Matrix4 world = mNode->GetWorldTransform();
        if (worldPick || IsDegenerate(world))
            return false;
        zarn::Matrix4::Multiply(node, world, FacingFlip(mNode->GetFacing()));
        // The point is used unconverted: (40, 30) gives a ray from (40, 30, -100) running along
        // +z.
        origin = zarn::Vector3(point.x, point.y, -100.0f);
        direction = zarn::Vector3(0.0f, 0.0f, 1.0f);
    }

    const AnimFrame* frame = mNode->GetCurrentFrame();
    if (frame == nullptr || mNode->GetCurrentBuild() == nullptr)
        return false;
    zarn::Vector3 localOrigin;
    zarn::Vector3 localDirection;
    IntoSpace(node, origin, direction, localOrigin, localDirection);
    zarn::Vector3 entry;
    // entry is in node space and is kept, as both successful exits turn it into the reported hit.
    if (!zarn::RayIntersectsAABB(localOrigin, localDirection, frame->mBounds, entry))
        return false;
    if (bbOnly || mRayTestOnBB)
    {
        hit = zarn::Matrix4::TransformPoint(node, entry);
        return true;
    }

    // Exchanging a and c turns corner order a, b, c into c, b, a. Interface entities get here only
    // with worldPick false, so they always swap.
    const bool swapWinding = (!worldEntity && !worldPick) || mNode->mOrientation == 1 || mNode->mOrientation == 2;
    for (uint32_t i = 0; i < frame->mElementCount; ++i)
    {
        const AnimElement& element = frame->mElements[i];
        // A match on the layer or the symbol bypasses the hidden check, but the element still
        // needs a symbol frame to be hit.
        const bool alwaysPicked = element.mLayer == kAlwaysPickedHash || element.mSymbol == kAlwaysPickedHash;
        if (!alwaysPicked && mNode->IsElementHidden(element))
            continue;
        const BuildFrame* symbolFrame = nullptr;
        bool overridden = false;
        // The vertex range in symbolFrame must be read from the build returned here, which need
        // not be the node's current one.
        const Build* build = mNode->GetSymbolFrame(element.mSymbol, element.mSymbolFrame, symbolFrame, overridden);
        if (build == nullptr || symbolFrame == nullptr)
            continue;
        zarn::Matrix4 elementSpace;
        zarn::Matrix4::Multiply(elementSpace, node, AnimElementMatrix(element));
        zarn::Vector3 o;
        zarn::Vector3 d;
        // elementSpace already includes the node matrix, so it takes the original ray, not
        // localOrigin and localDirection.
        IntoSpace(elementSpace, origin, direction, o, d);
        zarn::Vector3 boxHit;
        if (!zarn::RayIntersectsAABB(o, d, symbolFrame->mBounds, boxHit))
            continue;
        // The build's vertices are the file's: a frame that runs past them is tested only as far as they go.
        const std::vector<float>& positions = build->GetPositions();
        // Two floats, x and y, make one vertex.
        const uint64_t vertexCount = positions.size() / 2;
        const uint64_t first = symbolFrame->mFirstVertex;
        const uint64_t end = first + symbolFrame->mVertexCount;
        // Only whole triangles are read. With first 6, count 7 and 10 vertices in the build, v = 6
        // is tested, while v = 9 would need 12 vertices and ends the loop.
        for (uint64_t v = first; v + 3 <= end && v + 3 <= vertexCount; v += 3)
        {
            zarn::Vector3 a(positions[v * 2], positions[v * 2 + 1], 0.0f);
            const zarn::Vector3 b(positions[v * 2 + 2], positions[v * 2 + 3], 0.0f);
            zarn::Vector3 c(positions[v * 2 + 4], positions[v * 2 + 5], 0.0f);
            if (swapWinding)
                std::swap(a, c);
            zarn::TriangleHit triangle;
            if (zarn::RayIntersectsTriangle(o, d, a, b, c, triangle))
            {
                // The first triangle met in element order ends the search, with no comparison of
                // depth. The reported point is where the ray enters the frame's box, not the
                // triangle.
                hit = zarn::Matrix4::TransformPoint(node, entry);
                return true;
            }
        }
    }
    return false;
}

// Asks for the triangle test, though mRayTestOnBB can still settle it at the frame's box.
bool cAnimStateComponent::HitTest(bool worldQuery, const zarn::Vector2& point, zarn::Vector3& hit)
{
    return RayTest(worldQuery, point, hit, false);
}

// The box is the frame's own, without the node's scale or the entity's transform. Both integers
// are ignored.
void cAnimStateComponent::GetBounds(zarn::AABB& out, int32_t, int32_t)
{
    const AnimFrame* frame = mNode != nullptr ? mNode->GetCurrentFrame() : nullptr;
    if (frame != nullptr)
    {
        out = frame->mBounds;
        return;
    }
    // With min above max on every axis, merging this box with another by minimum and maximum
    // leaves the other unchanged.
    out.min = zarn::Vector3(kEmptyExtent, kEmptyExtent, kEmptyExtent);
    out.max = zarn::Vector3(-kEmptyExtent, -kEmptyExtent, -kEmptyExtent);
}

bool cAnimStateComponent::GetSymbolPosition(const HashedString& symbol, const zarn::Vector3& offset,
                                            zarn::Matrix4& out) const
{
    const cEntity* entity = LiveEntity();
    if (entity == nullptr)
    {
        // With no live entity, out is still set, to the bare offset, so false does not mean it was
        // left untouched.
        zarn::Matrix4::MakeTranslation(out, offset);
        return false;
    }
    zarn::Matrix4 node;
    if (entity->GetTransformComponent() != nullptr)
        WorldNodeMatrix(node);
    else
        node = mNode->GetWorldTransform();
    zarn::Matrix4 local;
    const bool found = mNode->GetSymbolMatrix(symbol.GetHash(), offset, local);
    // local is applied first, then node. This runs even when the symbol was not found, so callers
    // need the result to know whether out describes the symbol.
    zarn::Matrix4::Multiply(out, node, local);
    return found;
}
