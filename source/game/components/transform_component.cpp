#include "game/components/transform_component.h"

#include "game/components/anim_state_component.h"
#include "game/components/descendant_walk.h"
#include "game/components/follower_component.h"
#include "game/components/network_component.h"
#include "game/components/physics_component.h"
#include "game/render/camera.h"
#include "game/render/scene_graph_node.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/simulation.h"
#include "util/angles.h"
#include "util/logger.h"
#include "util/string_builder.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
// Angles of the facing choice are compared as whole units of 1/10000 radian.
constexpr float kDistanceUnitsPerRadian = 10000.0f;
// 30 degrees in those units: EightFaced shows a straight facing within this of its direction.
constexpr float kEightFacedThreshold = 5235.99f;
// An AnimState lying flat in this orientation keeps its own heading instead of the camera's.
constexpr uint32_t kGroundFixedOrientation = 2;
constexpr float kGroundFixedHeading = -90.0f;

// Degrees that GetFacingRotation subtracts the camera heading from, by facing.
constexpr int32_t kFacingBaseAngle[8] = {270, 180, 90, 0, 225, 135, 315, 45};

uint32_t Distance(float angle, float target)
{
    return uint32_t(std::fabs(AngleDifference(angle, target)) * kDistanceUnitsPerRadian + 0.5f);
}

bool IsFinite(const zarn::Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

void cTransformComponent::Update(float)
{
    cEntity* entity = GetEntity();
    if (entity == nullptr)
        return;
    if (entity->IsLocal())
        RecordNetworkState();
    else
        ApplyRemoteHistory();
}

void cTransformComponent::GetDebugString(StringBuilder& builder)
{
    builder.AppendCStr("Pos=(");
    builder.AppendFloat(mPosition.x);
    builder.AppendCStr(",");
    builder.AppendFloat(mPosition.y);
    builder.AppendCStr(",");
    builder.AppendFloat(mPosition.z);
    builder.AppendCStr(") ");
    builder.AppendCStr("Scale=(");
    builder.AppendFloat(mScale.x);
    builder.AppendCStr(",");
    builder.AppendFloat(mScale.y);
    builder.AppendCStr(",");
    builder.AppendFloat(mScale.z);
    builder.AppendCStr(") ");
    builder.AppendCStr("Heading=");
    builder.AppendFloat(GetRotationDegrees());
}

void cTransformComponent::OnWake()
{
    ReapplyRotation();
    RecordNetworkState();
}

void cTransformComponent::OnParentChanged(cEntity*)
{
    UpdateTransform();
    RecordNetworkState();
}

void cTransformComponent::OnAddedToEntity()
{
    cEntity* entity = GetEntity();
    entity->CreateWorldNode();
    entity->SetTransform(this);
    if (const cAnimStateComponent* animState = entity->GetAnimStateComponent())
        NoteAnimOrientation(animState->GetOrientation());
    UpdateTransform();
    RecordNetworkState();
}

void cTransformComponent::NoteAnimOrientation(uint32_t orientation)
{
    mAnimOnGround = orientation == kGroundFixedOrientation;
}

float cTransformComponent::GetLargestScale() const
{
    return std::max(mScale.x, std::max(mScale.y, mScale.z));
}

void cTransformComponent::RecordNetworkState()
{
    cEntity* entity = GetEntity();
    if (cNetworkComponent* network = entity != nullptr ? entity->GetNetworkComponent() : nullptr)
        network->SetTransformState(mPosition, GetRotationDegrees(), mScale, mTeleportCounter);
}

void cTransformComponent::UpdateTransform()
{
    if (!UpdateOwnTransform())
        return;
    // Most entities that move have neither children nor followers: the walk and the registers it needs stay out
    // of their way.
    const cEntity* entity = GetEntity();
    if (entity->GetChildren().empty() && entity->GetFollowers().empty())
        return;
    UpdateDescendants();
}

void cTransformComponent::UpdateDescendants()
{
    WalkDescendants(
        this,
        [](cTransformComponent* parent, cEntity* child) -> cTransformComponent*
        {
            cTransformComponent* childTransform = child->GetTransformComponent();
            if (childTransform == nullptr)
                return nullptr;
            // A follower stands where its leader puts it, not where its parent does.
            if (const cFollowerComponent* follower = child->GetFollowerComponent())
                if (follower->GetLeader() != nullptr)
                    return nullptr;
            if (cPhysicsComponent* physics = child->GetPhysicsComponent())
            {
                const zarn::Vector3 target =
                    zarn::Matrix4::TransformPoint(parent->GetWorld(), childTransform->mPosition);
                physics->MoveBy(target - child->GetCachedWorldPosition());
                return nullptr;
            }
            childTransform->UpdateOwnTransform();
            return childTransform;
        },
        [](cTransformComponent* done) { done->UpdateFollowers(); });
}

void cTransformComponent::MakeRows()
{
    // T x S x R written out: the rotation's rows scaled by the scale, the position in the fourth column. The
    // same numbers as the two products, without their multiplications by 0 and 1. The rotation's rows are the
    // same numbers as long as the turn is (compared by its bits, so that a NaN turn is made again).
    const bool turned = !mRotationRowsMade || std::memcmp(&mRotationRowsFor, &mRotation, sizeof(float)) != 0;
    if (turned)
    {
        zarn::Matrix4 rotation;
        zarn::Matrix4::MakeRotationY(rotation, GetRotationDegrees());
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                mRotationRows[row][column] = rotation[row * 4 + column];
        mRotationRowsFor = mRotation;
        mRotationRowsMade = true;
    }
    const float scale[3] = {mScale.x, mScale.y, mScale.z};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            mLocal[row * 4 + column] = scale[row] * mRotationRows[row][column];
    mLocal[12] = 0.0f;
    mLocal[13] = 0.0f;
    mLocal[14] = 0.0f;
    mLocal[15] = 1.0f;
    mLocalRowsScale = mScale;
    mLocalRowsScaled = true;
}

void cTransformComponent::MakeWorld(const cEntity* parent)
{
    zarn::Matrix4::Multiply(mWorld, parent->GetWorldTransform(), mLocal);
    mWorldPosition = zarn::Matrix4::TransformPoint(mWorld, {0.0f, 0.0f, 0.0f});
}

void cTransformComponent::SendRows(SceneGraphNode* node)
{
    node->SetTransform(mLocal);
    mNodeWithRows = zarn::Matrix4::HasNaN(mLocal) ? nullptr : node;
}

bool cTransformComponent::UpdateOwnTransform()
{
    // The scaled rows in the matrix stay as long as the turn and the scale do (both compared by their bits):
    // most changes are moves, which write the position alone.
    const bool rowsStale = !mLocalRowsScaled || std::memcmp(&mRotationRowsFor, &mRotation, sizeof(float)) != 0 ||
                           std::memcmp(&mLocalRowsScale, &mScale, sizeof(zarn::Vector3)) != 0;
    if (rowsStale) [[unlikely]]
        MakeRows();
    mLocal[3] = mPosition.x;
    mLocal[7] = mPosition.y;
    mLocal[11] = mPosition.z;
    mInversesStale = true;

    cEntity* entity = GetEntity();
    const cEntity* parent = entity != nullptr ? entity->GetParent() : nullptr;
    mWorldIsLocal = parent == nullptr;
    if (parent != nullptr)
        MakeWorld(parent);
    else
        mWorldPosition = mPosition;
    if (entity == nullptr)
        return false;
    entity->UpdateCachedWorldPosition(this, mWorldPosition);
    if (SceneGraphNode* node = entity->GetWorldNode())
    {
        // Only this component sets its entity's world node: while the node holds these rows, a move sends it the
        // position alone. Rows with a NaN are sent whole each time, so that each change is reported.
        if (!rowsStale && node == mNodeWithRows)
            node->SetTranslation(mPosition.x, mPosition.y, mPosition.z);
        else
            SendRows(node);
    }
    return true;
}

void cTransformComponent::UpdateFollowers()
{
    const std::vector<cFollowerComponent*>& followers = GetEntity()->GetFollowers();
    for (size_t i = 0; i < followers.size(); ++i)
    {
        cFollowerComponent* follower = followers[i];
        const cEntity* followerEntity = follower->GetEntity();
        if (followerEntity != nullptr && !followerEntity->IsRetired())
            follower->UpdateFollowPosition();
    }
}

void cTransformComponent::MakeInverses() const
{
    // The world inverse is inverted from the world matrix itself: the local inverse times the parent's inverse as
    // the parent stood when this matrix was made, whatever the parent has done since.
    zarn::Matrix4::AffineInverse(mInverseLocal, mLocal);
    // Without a parent the world matrix is the local one.
    if (mWorldIsLocal || std::memcmp(&mWorld, &mLocal, sizeof(zarn::Matrix4)) == 0)
        mInverseWorld = mInverseLocal;
    else
        zarn::Matrix4::AffineInverse(mInverseWorld, mWorld);
    mInversesStale = false;
}

float cTransformComponent::GetCameraHeading() const
{
    const cEntity* entity = GetEntity();
    cSimulation* simulation = entity != nullptr ? entity->GetSimulation() : nullptr;
    const cCamera* camera = simulation != nullptr ? simulation->GetActiveCamera() : nullptr;
    return camera != nullptr ? camera->GetHeading() : 0.0f;
}

bool cTransformComponent::GetFacingHeading(float& degrees) const
{
    if (mAnimOnGround)
        degrees = kGroundFixedHeading;
    else
        degrees = GetCameraHeading();
    // A camera turned to a direction of NaN has no heading; the facing then stays as it is.
    return std::isfinite(degrees);
}

int32_t cTransformComponent::ChooseFacing(float a, int32_t f0, bool flip) const
{
    const uint32_t U = Distance(a, kHalfPi);
    const uint32_t D = Distance(a, -kHalfPi);
    if (mFacingMode == TwoFaced)
    {
        if (flip)
            return f0 == 0 ? 2 : 0;
        if (U < D)
            return 2;
        if (U > D)
            return 0;
        return f0 == 0 || f0 == 2 ? f0 : 0;
    }
    const uint32_t Z = Distance(a, 0.0f);
    const uint32_t P = Distance(a, kPi);
    switch (mFacingMode)
    {
    case FourFaced:
        if (Z <= P && Z <= U && Z <= D)
            return 3;
        if (P <= Z && P <= U && P <= D)
            return 1;
        if (D <= P && D <= U && D <= Z)
            return 0;
        return 2;
    case DiagonalFaced:
    {
        const bool wasUp = f0 == 5 || f0 == 7;
        if (Z < P)
            return U < D ? 7 : (D < U ? 6 : (wasUp ? 7 : 6));
        if (P < Z)
            return U < D ? 5 : (D < U ? 4 : (wasUp ? 5 : 4));
        return U < D ? 7 : 6;
    }
    case SixFaced:
        if (Z <= P && Z <= 2 * U && Z <= 2 * D)
            return U <= D ? 7 : 6;
        if (P <= Z && P <= 2 * U && P <= 2 * D)
            return U <= D ? 5 : 4;
        if (2 * D <= P && D <= U && 2 * D <= Z)
            return 0;
        return 2;
    case EightFaced:
    {
        const auto below = [](uint32_t distance) { return float(distance) < kEightFacedThreshold; };
        if (Z <= P && U <= D)
            return below(Z) ? 3 : (below(U) ? 2 : 7);
        if (Z <= P)
            return below(Z) ? 3 : (below(D) ? 0 : 6);
        if (U <= D)
            return below(P) ? 1 : (below(U) ? 2 : 5);
        return below(P) ? 1 : (below(D) ? 0 : 4);
    }
    default:
        return 0;
    }
}

void cTransformComponent::SetRotation(float degrees, bool flip)
{
    const float r = WrapAngle(degrees * kTransformDegreesToRadians);
    const int32_t f0 = mFacing;
    if (mFacingMode == NoFaced)
    {
        mFacing = 0;
        mFacingChosen = false;
    }
    else
    {
        float heading = 0.0f;
        if (GetFacingHeading(heading))
        {
            // Scripts set the same turn tick after tick. A facing chosen from the same turn, heading and mode is
            // chosen again, even where a tie keeps the previous one, so it stands without being worked out.
            uint32_t turnBits, headingBits;
            std::memcpy(&turnBits, &r, sizeof(turnBits));
            std::memcpy(&headingBits, &heading, sizeof(headingBits));
            const bool chosen = !flip && mFacingChosen && mFacingChosenMode == mFacingMode &&
                                mFacingChosenTurn == turnBits && mFacingChosenHeading == headingBits;
            const float a = chosen ? 0.0f : WrapAngle(heading * kTransformDegreesToRadians + r);
            if (!chosen && std::isfinite(a))
            {
                mFacing = ChooseFacing(a, f0, flip);
                // A flip turns from the previous facing, which the angle alone would not choose again.
                mFacingChosen = !flip;
                mFacingChosenMode = mFacingMode;
                mFacingChosenTurn = turnBits;
                mFacingChosenHeading = headingBits;
            }
        }
    }
    if (r != mRotation || r != r || mRotation != mRotation)
    {
        mRotation = r;
        UpdateTransform();
    }
    if (mFacing != f0)
        if (cAnimStateComponent* animState = GetEntity() != nullptr ? GetEntity()->GetAnimStateComponent() : nullptr)
            animState->RefreshFacing();
}

void cTransformComponent::ReapplyRotation()
{
    if (mFacingMode == NoFaced)
    {
        if (cAnimStateComponent* animState = GetEntity() != nullptr ? GetEntity()->GetAnimStateComponent() : nullptr)
            animState->InvalidateNodeBounds();
        return;
    }
    SetRotation(GetRotationDegrees(), false);
}

void cTransformComponent::SetFacingMode(FacingMode mode)
{
    if (mode == mFacingMode)
        return;
    mFacingMode = mode;
    SetRotation(GetRotationDegrees(), false);
}

void cTransformComponent::StoreLocalPosition(const zarn::Vector3& position)
{
    cEntity* entity = GetEntity();
    mPosition = position;
    UpdateTransform();
    if (!entity->IsFiledWithoutChildren())
        if (cEntityManager* manager = entity->GetManager())
            manager->UpdateSpatialPosition(entity);
    RecordNetworkState();
}

void cTransformComponent::SetLocalPosition(float x, float y, float z)
{
    cEntity* entity = GetEntity();
    // Without a Network component an entity is local: asked here, the usual case costs no call.
    if (entity == nullptr || (entity->GetNetworkComponent() != nullptr && !entity->IsLocal()))
        return;
    StoreLocalPosition({x, y, z});
}

void cTransformComponent::SetWorldPosition(float x, float y, float z)
{
    cEntity* entity = GetEntity();
    if (entity == nullptr)
        return;
    zarn::Vector3 position{x, y, z};
    if (const cEntity* parent = entity->GetParent())
        position = zarn::Matrix4::TransformPoint(parent->GetInverseWorldTransform(), position);
    if (entity->IsLocal())
        StoreLocalPosition(position);
}

void cTransformComponent::TeleportTo(float x, float y, float z)
{
    cEntity* entity = GetEntity();
    if (entity == nullptr || !entity->IsLocal())
        return;
    ++mTeleportCounter;
    SetWorldPosition(x, y, z);
}

void cTransformComponent::SetScale(float x, float y, float z)
{
    const zarn::Vector3 scale{x, y, z};
    // Unequal also when either side is NaN.
    if (!(scale == mScale))
    {
        mScale = scale;
        UpdateTransform();
    }
    RecordNetworkState();
}

int32_t cTransformComponent::GetFacingRotation() const
{
    float heading = GetCameraHeading();
    if (!std::isfinite(heading))
        heading = 0.0f;
    // A heading holds a few turns at most; beyond that no facing makes sense anyway.
    heading = std::clamp(heading + 0.5f, -1.0e6f, 1.0e6f);
    const int32_t h = int32_t(heading);
    const int32_t r = kFacingBaseAngle[mFacing & 7] - h;
    if (r <= -180)
        return r + 360;
    if (r > 180)
        return r - 360;
    return r;
}

int cTransformComponent::PushHistoryData(lua_State* L) const
{
    lua_pushnumber(L, mWorldPosition.x);
    lua_pushnumber(L, mWorldPosition.z);
    lua_pushnumber(L, mPosition.x);
    lua_pushnumber(L, mPosition.y);
    lua_pushnumber(L, mPosition.z);
    lua_pushnumber(L, mScale.x);
    lua_pushnumber(L, mScale.y);
    lua_pushnumber(L, mScale.z);
    lua_pushinteger(L, GetFacingRotation());
    return 9;
}

void cTransformComponent::ApplyRemoteHistory()
{
    cEntity* entity = GetEntity();
    if (entity == nullptr || !ZARN_ASSERT(!GetEntity()->IsLocal()))
        return;
    const cNetworkComponent* network = entity->GetNetworkComponent();
    if (network == nullptr)
        return;
    zarn::Vector3 position;
    float heading = 0.0f;
    zarn::Vector3 scale;
    uint8_t teleportCounter = 0;
    network->GetTransformHistory(position, heading, scale, teleportCounter);
    mTeleportCounter = teleportCounter;

    // A peer's NaN or infinity is not taken: it would spread through every matrix, the facing choice and the
    // body. Each value that is finite still is.
    const bool positionUsable = IsFinite(position);
    if (positionUsable && (mHistoryIgnoreFlags & kIgnoreHistoryPosition) == 0)
        mPosition = position;
    if (positionUsable)
        if (cPhysicsComponent* physics = entity->GetPhysicsComponent())
            physics->SetBodyPosition(position);
    if (IsFinite(scale) && (mHistoryIgnoreFlags & kIgnoreHistoryScale) == 0)
        mScale = scale;
    UpdateTransform();
    if (cEntityManager* manager = entity->GetManager())
        manager->UpdateSpatialPosition(entity);
    if (std::isfinite(heading) && (mHistoryIgnoreFlags & kIgnoreHistoryRotation) == 0)
        SetRotation(heading, false);
}
