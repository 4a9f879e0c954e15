// The Physics component's replicated section, "Physics Component": flags, filter, mass, surface, size and
// shape, most significant bit first. The section name is a label only.

#include "game/components/physics_component.h"

#include "networklib/network_serialization_helper.h"
#include "zarn_sys/bit_stream.h"

#include <cmath>

namespace
{

const char* const kSourcePath = "source\\game\\components\\PhysicsComponent";
constexpr float kEpsilon = 1e-5f;

// The line names the field for the flags and the value for the numbers ("Mass").
bool LoadError(int line, const char* name)
{
    NetworkSerializationHelper::LogLoadError(kSourcePath, line, name);
    return false;
}

// A peer's value that is no finite number is refused like a short read: it would reach Box2D.
bool ReadValue(zarn::BitStreamReader& reader, float defaultValue, float& out)
{
    // The order of the two tests matters: out is examined only once the read has succeeded. A half
    // float can encode infinity and NaN, and either makes this return false.
    return NetworkSerializationHelper::DeserializeHalfFloatOrDefault(reader, defaultValue, out) && std::isfinite(out);
}

} // namespace

// Order and widths are a contract with Deserialize: 1 + 1 + 15 + 15 + 1 = 33 bits come before the
// numbers and 3 bits of shape after them. A change here needs the same change there.
void cPhysicsComponent::Serialize(zarn::BitStreamWriter& writer)
{
    writer.WriteBool(mPaused);
    writer.WriteBool(mEnabled);
    // Fifteen bits hold 0 to 0x7FFF, so the top bit of a 16-bit mask or group does not travel:
    // 0xFFFF arrives as 0x7FFF at most.
    writer.WriteUInt16(uint16_t(mCollisionMask & COLLISION_MASK_MAX), 15);
    writer.WriteUInt16(uint16_t(mCollisionGroup & COLLISION_GROUP_MAX), 15);
    writer.WriteBool(mPassingThroughObjects);
    // Each default must equal the one ReadValue is given for the same field: 0 for mass, friction
    // and restitution, 1 for size.
    NetworkSerializationHelper::SerializeHalfFloatOrDefault(writer, mMass, 0.0f, kEpsilon);
    NetworkSerializationHelper::SerializeHalfFloatOrDefault(writer, mFriction, 0.0f, kEpsilon);
    NetworkSerializationHelper::SerializeHalfFloatOrDefault(writer, mRestitution, 0.0f, kEpsilon);
    NetworkSerializationHelper::SerializeHalfFloatOrDefault(writer, mTargetSize, 1.0f, kEpsilon);
    writer.WriteUInt8(uint8_t(mShape & 7), 3);
}

// The two leading flags go into their members as they are read. The rest waits in locals until the
// last field is in, so a short read leaves filter, mass, surface, size and shape as they were.
bool cPhysicsComponent::Deserialize(zarn::BitStreamReader& reader)
{
    bool flag = false;
    if (!reader.ReadBool(flag))
        return LoadError(1493, "mPaused");
    mPaused = flag;
    if (!reader.ReadBool(flag))
        return LoadError(1494, "mEnabled");
    mEnabled = flag;
    uint16_t mask = 0;
    if (!reader.ReadUInt16(mask, 15))
        return LoadError(1497, "collisionMask");
    uint16_t group = 0;
    if (!reader.ReadUInt16(group, 15))
        return LoadError(1500, "collisionGroup");
    bool passThrough = false;
    if (!reader.ReadBool(passThrough))
        return LoadError(1503, "passingThroughObjects");
    float mass = 0.0f;
    if (!ReadValue(reader, 0.0f, mass))
        return LoadError(1506, "Mass");
    float friction = 0.0f;
    if (!ReadValue(reader, 0.0f, friction))
        return LoadError(1509, "Friction");
    float restitution = 0.0f;
    if (!ReadValue(reader, 0.0f, restitution))
        return LoadError(1512, "Restitution");
    float size = 0.0f;
    if (!ReadValue(reader, 1.0f, size))
        return LoadError(1515, "Size");
    uint8_t shape = 0;
    if (!reader.ReadUInt8(shape, 3))
    {
        LogDeserializeError("Shape");
        return false;
    }

    // The rebuild comes before the setters so that they act on the body that stays.
    if (shape != mShape)
    {
        mShape = shape;
        RebuildBody();
    }
    SetMass(mass);
    SetFriction(friction);
    SetRestitution(restitution);
    SetTargetSize(size);
    SetCollisionMask(mask);
    SetCollisionGroup(group);
    SetPassThrough(passThrough);
    // The flags were stored without their setters, so their effect on body and velocity is applied
    // here, after the values.
    UpdateBodyEnabled();
    if (mPaused)
        SetVelocity({0.0f, 0.0f, 0.0f});
    else
        ApplyMotorVelocity();
    return true;
}
