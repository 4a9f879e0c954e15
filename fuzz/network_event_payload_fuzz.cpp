// A peer's effect, particle, animation, combat, spawning, loot and presentation events: the first byte picks one
// of their types and the second its kind, a header is made for it and the rest of the bytes are its payload.
// Whatever they hold, Read either refuses the event or gives one whose bytes, written again, read back to an
// event of the same header; from the second sending on an event writes as many bytes each time. (Sending cuts a
// table's long keys, which may merge once; quantised values may come back a code lower, as the codec truncates.)

#include "networklib/network_event.h"
#include "networklib/network_event_types.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

constexpr uint32_t kTypes[] = {
    NetworkEventType_SwipeFXAttach,
    NetworkEventType_SwipeFXDetach,
    NetworkEventType_SpawnFXDeath,
    NetworkEventType_SpawnFXHit,
    NetworkEventType_SpawnFXScorchMark,
    NetworkEventType_HitShudder,
    NetworkEventType_StartParticles,
    NetworkEventType_StopParticles,
    NetworkEventType_ParticlesOneShotAtPosition,
    NetworkEventType_SpawnEffect,
    NetworkEventType_StopEffect,
    NetworkEventType_SGRunStopAutogen,
    NetworkEventType_PlayGroundImpact,
    NetworkEventType_ApplyDamage,
    NetworkEventType_ApplyHeal,
    NetworkEventType_ApplyPower,
    NetworkEventType_ApplyPowerChargedDamage,
    NetworkEventType_SetupProjectile,
    NetworkEventType_PushHitBoxInvincibleEventOnEntity,
    NetworkEventType_Kill,
    NetworkEventType_HitStreakUpdate,
    NetworkEventType_HitStreakKilled,
    NetworkEventType_HitStreakDecay,
    NetworkEventType_EntityTeardownFunction,
    NetworkEventType_GenerateLoot,
    NetworkEventType_SpawnLocalEntity,
    NetworkEventType_RequestSpawnCurrency,
    NetworkEventType_SpawnCurrency,
    NetworkEventType_PushEventOnMinimalEntity,
    NetworkEventType_PushEventOnOwnerEntity,
    NetworkEventType_PlayCinematic,
    NetworkEventType_SpawnCharmedCreature,
    NetworkEventType_Deposit,
    NetworkEventType_RequestSinglePickup,
    NetworkEventType_DamageNumber,
    NetworkEventType_FlickerColor,
    NetworkEventType_DeathStat,
    NetworkEventType_HealthBarReveal,
    NetworkEventType_SpawnPowerPopup,
};

std::unique_ptr<NetworkEvent> ReadOne(const std::vector<uint8_t>& bytes)
{
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    return NetworkEvent::Read(reader, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint32_t type = kTypes[data[0] % (sizeof(kTypes) / sizeof(kTypes[0]))];
    const bool oneShot = (data[1] & 1) == 0;
    std::vector<uint8_t> bytes;
    {
        zarn::StdVectorStream stream(bytes);
        zarn::BitStreamWriter writer(stream);
        writer.WriteBits(type, NetworkEvent::kTypeBits);
        writer.WriteBool(oneShot);
        writer.WriteBits(7, 16);
        writer.WriteBits(0x010203, 24);
        writer.WriteBits(4, 8);
        if (!oneShot)
        {
            writer.WriteBool((data[1] & 2) != 0);
            writer.WriteBits(5, 8);
        }
        for (size_t i = 2; i < size; ++i)
            writer.WriteBits(data[i], 8);
    }
    std::unique_ptr<NetworkEvent> event = ReadOne(bytes);
    if (event == nullptr)
        return 0;
    if (event->GetType() != type || event->IsOneShot() != oneShot)
        std::abort();
    event->Serialize();
    const std::vector<uint8_t> written = event->GetData();
    std::unique_ptr<NetworkEvent> again = ReadOne(written);
    if (again == nullptr || !again->CompareHeader(*event))
        std::abort();
    again->Serialize();
    std::unique_ptr<NetworkEvent> third = ReadOne(again->GetData());
    if (third == nullptr)
        std::abort();
    third->Serialize();
    if (third->GetData().size() != again->GetData().size())
        std::abort();
    return 0;
}
