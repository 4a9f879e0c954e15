#pragma once
// The Transform component: where a world entity stands. It keeps a position relative to the parent entity, a
// scale and a turn about the vertical axis, and from them the local and world matrices with their inverses,
// which the entity, the scene graph, physics and every other component read through the entity's transform
// interface. It also turns the rotation into one of up to eight facings seen from the active camera, for the
// entity's animation. On the owning machine it records its placement into the Network component every tick;
// elsewhere the placement comes from the received history only.
//
// Matrices are the math library's (row-major, column vectors). The rotation is kept in radians, wrapped into
// (-pi, pi); scripts see degrees.

#include "game/components/entity_transform.h"
#include "mathlib/matrix4.h"
#include "mathlib/vector.h"
#include "simlib/component.h"

#include <cstdint>

class SceneGraphNode;
struct lua_State;

// Facing indexes: 0 right, 1 up, 2 left, 3 down, 4 up-right, 5 up-left, 6 down-right, 7 down-left.
enum FacingMode : int32_t
{
    TwoFaced = 0,
    FourFaced = 1,
    DiagonalFaced = 2,
    SixFaced = 3,
    EightFaced = 4,
    NoFaced = 5,
};

// Degrees to radians and back, by the factor every placement value of the game uses.
inline constexpr float kTransformDegreesToRadians = 0.017453292f;

class cTransformComponent : public cComponent, public IEntityTransform
{
public:
    ZARN_COMPONENT_TYPE("Transform", 0x36E2166Cu)

    // Bits of the history ignore flags: received values that a remote entity does not take.
    static constexpr uint8_t kIgnoreHistoryPosition = 1u << 0;
    static constexpr uint8_t kIgnoreHistoryRotation = 1u << 1;
    static constexpr uint8_t kIgnoreHistoryScale = 1u << 2;

    // cComponent.
    // Local: records the placement for the network. Remote: takes the current history entry.
    void Update(float dt) override;
    // "Pos=(x,y,z) Scale=(x,y,z) Heading=degrees".
    void GetDebugString(StringBuilder& builder) override;
    void OnWake() override;
    void OnParentChanged(cEntity* newParent) override;
    // Gives the entity its world node and makes this its transform.
    void OnAddedToEntity() override;

    // IEntityTransform.
    zarn::Matrix4 GetLocalMatrix() const override { return mLocal; }
    zarn::Matrix4 GetInverseLocalMatrix() const override
    {
        RefreshInverses();
        return mInverseLocal;
    }
    zarn::Matrix4 GetWorldMatrix() const override { return GetWorld(); }
    zarn::Matrix4 GetInverseWorldMatrix() const override
    {
        RefreshInverses();
        return mInverseWorld;
    }
    float GetLargestScale() const override;
    zarn::Vector3 GetLocalPosition() const override { return mPosition; }
    zarn::Vector3 GetWorldPosition() const override { return mWorldPosition; }
    bool IsUI() const override { return false; }
    bool IsWorldSpace() const override { return true; }

    // Rebuilds the matrices and the world position from position, scale and rotation, then moves the children
    // (a child with a body through its body) and the followers of this entity.
    void UpdateTransform();
    // Sets the rotation and chooses the facing. flip matters only to TwoFaced, where it swaps right and left.
    void SetRotation(float degrees, bool flip);
    // The camera turned, or the animation's orientation changed: the facing is chosen again.
    void ReapplyRotation();
    void SetFacingMode(FacingMode mode);
    // The three position setters act only on a local entity: a remote one is placed by its history.
    void SetLocalPosition(float x, float y, float z);
    // The point in world space, taken into the parent's space first.
    void SetWorldPosition(float x, float y, float z);
    // SetWorldPosition counted as a jump, so that receivers do not glide across it.
    void TeleportTo(float x, float y, float z);
    // Not limited to local entities.
    void SetScale(float x, float y, float z);
    // The facing's direction relative to the camera heading, in whole degrees in (-180, 180].
    int32_t GetFacingRotation() const;
    // World x, world z, position x, y, z, scale x, y, z and the facing rotation; returns 9.
    int PushHistoryData(lua_State* L) const;
    // Takes the Network component's current history entry. Only for a remote entity.
    void ApplyRemoteHistory();
    void SetNetworkHistoryIgnoreFlags(uint32_t flags) { mHistoryIgnoreFlags = uint8_t(flags); }

    const zarn::Vector3& GetPosition() const { return mPosition; }
    const zarn::Vector3& GetCachedWorldPosition() const { return mWorldPosition; }
    const zarn::Vector3& GetScale() const { return mScale; }
    float GetRotationRadians() const { return mRotation; }
    float GetRotationDegrees() const { return mRotation / kTransformDegreesToRadians; }
    int32_t GetFacing() const { return mFacing; }
    // Told by the entity's Anim State component whenever its node's orientation may have changed.
    void NoteAnimOrientation(uint32_t orientation);
    bool IsAnimOnGround() const { return mAnimOnGround; }
    FacingMode GetFacingMode() const { return mFacingMode; }
    uint8_t GetTeleportCounter() const { return mTeleportCounter; }
    uint8_t GetNetworkHistoryIgnoreFlags() const { return mHistoryIgnoreFlags; }
    const zarn::Matrix4& GetLocal() const { return mLocal; }
    const zarn::Matrix4& GetWorld() const { return mWorldIsLocal ? mLocal : mWorld; }

private:
    // The matrices, the world position and the node of this transform alone; false without an entity. Taken
    // inline in UpdateTransform, which every move makes.
    [[gnu::always_inline]] inline bool UpdateOwnTransform();
    // The children (a child with a body through its body) and the followers moved after this transform.
    [[gnu::noinline]] void UpdateDescendants();
    // The parts of it that most moves pass by: the rows of mLocal for a new turn or scale, the world matrix
    // under a parent, the whole matrix for the world node.
    [[gnu::noinline]] void MakeRows();
    [[gnu::noinline]] void MakeWorld(const cEntity* parent);
    [[gnu::noinline]] void SendRows(SceneGraphNode* node);
    // Each follower of the entity placed again, once the entity's children have moved.
    void UpdateFollowers();
    // Into the Network component, when the entity has one (it keeps it only on the owning machine).
    void RecordNetworkState();
    // The heading the facing is chosen against, in degrees: the active camera's, unless the animation lies
    // flat with its own fixed heading. False when there is none to be had.
    bool GetFacingHeading(float& degrees) const;
    float GetCameraHeading() const;
    int32_t ChooseFacing(float angle, int32_t previous, bool flip) const;
    // Taken inline in the position setters, which every move goes through.
    [[gnu::always_inline]] inline void StoreLocalPosition(const zarn::Vector3& position);
    // The inverses of the matrices as they now stand, made when first read after a change: most moves are
    // never followed by a read of them.
    void RefreshInverses() const
    {
        if (mInversesStale) [[unlikely]]
            MakeInverses();
    }
    void MakeInverses() const;

    // What a move reads and writes comes first, in as few cache lines as it takes: a frame moves thousands of
    // transforms, each in memory of its own. The translation of mLocal ends the part a move touches; the rows
    // that only a new turn reads, the facing's record and the matrices a move leaves alone come after it.
    zarn::Vector3 mPosition;
    zarn::Vector3 mWorldPosition;
    zarn::Vector3 mScale{1.0f, 1.0f, 1.0f};
    float mRotation = 0.0f;
    mutable bool mInversesStale = false;
    // The turn the rotation rows below were made for, so that a move alone does not make them again.
    bool mRotationRowsMade = false;
    // Without a parent the world matrix is the local one, and mWorld is not kept.
    bool mWorldIsLocal = true;
    uint8_t mTeleportCounter = 0;
    float mRotationRowsFor = 0.0f;
    // The scale the rows of mLocal were last made with, once they were.
    bool mLocalRowsScaled = false;
    zarn::Vector3 mLocalRowsScale;
    // The world node that holds the rows of mLocal as they now stand, when one does.
    SceneGraphNode* mNodeWithRows = nullptr;
    int32_t mFacing = 0;
    FacingMode mFacingMode = NoFaced;
    // Whether the entity's animation lies flat with its own fixed heading, held here because a turn reads it
    // every time and the animation's node is otherwise two dependent loads away. A new node lies upright; the
    // transform reads the node when it joins after it, and the Anim State tells it of every later change (a
    // script's, a peer's).
    bool mAnimOnGround = false;
    zarn::Matrix4 mLocal;
    float mRotationRows[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    // What mFacing was last chosen from, by the bits of the turn and the heading.
    bool mFacingChosen = false;
    FacingMode mFacingChosenMode = NoFaced;
    uint32_t mFacingChosenTurn = 0;
    uint32_t mFacingChosenHeading = 0;
    uint8_t mHistoryIgnoreFlags = 0;
    zarn::Matrix4 mWorld;
    mutable zarn::Matrix4 mInverseLocal;
    mutable zarn::Matrix4 mInverseWorld;
};
