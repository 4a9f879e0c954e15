// An ApplyDamage event with a full attack record (both strings, damage, heal and direction, three chain entries,
// four hit-box parameters with a child, a hit effect) made and serialised as its creation does, against a bare
// bit-stream write of the same header and attack fields, in one benchmark so that both figures come from the same
// run:
//   the time of making and serialising at most 3 times the bare write (counter "ratio");
//   the event's bits at most 1.1 times the fields' own widths (counter "bits_ratio").
// Times are the thread's processor time, so that waits for a processor on a shared machine are not counted.

#include "networklib/network_event_attack.h"
#include "networklib/network_event_combat.h"
#include "networklib/network_event_types.h"
#include "thread_clock.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/memory_stream.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace
{

constexpr int kBatch = 200;

NetworkEventAttack FullAttack()
{
    NetworkEventAttack attack;
    attack.m_id = "heavy_slash";
    attack.m_type = "sword";
    attack.m_attacker = EntityID::FromValue(0x000012);
    attack.m_target = EntityID::FromValue(0x010034);
    attack.m_damage_mod = 1.5f;
    attack.m_damage = 25.5f;
    attack.m_heal = 4.0f;
    attack.m_hitstunframes = 12;
    attack.m_pushback = 1.25f;
    attack.m_crit = true;
    attack.m_dir = 135.0f;
    attack.m_isknockdown = true;
    attack.m_knockdown_duration = 1.5f;
    attack.m_sourceType = 2;
    attack.m_hit_flags = 5;
    attack.m_projectile = EntityID::FromValue(0x000040);
    attack.m_chain = {{"left", 1, 3.5f, false, false}, {"right", 2, 4.0f, false, true}, {"finisher", 3, 0.0f, true, false}};
    attack.m_hitbox_fn = "OnSwordHit";
    attack.m_params = {0.0f, 2.5f, 3.5f, 1.0f};
    attack.m_hitbox_child = EntityID::FromValue(0x000041);
    attack.m_hitstoplevel = 9;
    attack.m_hitfx_prefab = "hit_spark";
    attack.m_hitfx_offset[0] = 0.5f;
    attack.m_hitfx_offset[1] = 1.25f;
    return attack;
}

// A string as the codec writes a text no registry knows: a clear bit, the kind 2 and the text.
void BareString(zarn::BitStreamWriter& writer, const std::string& text)
{
    writer.WriteBits(0, 1);
    writer.WriteBits(2, 2);
    writer.WriteString(text.c_str());
}

// The event's header and the attack's fields, each written with the plain writer call of its width.
void BareWrite(zarn::BitStreamWriter& writer, const NetworkEventAttack& a, const std::string& eventName)
{
    writer.WriteBits(NetworkEventType_ApplyDamage, 6);
    writer.WriteBool(true);
    writer.WriteBits(1, 16);
    writer.WriteBits(a.m_attacker.Value(), 24);
    writer.WriteBits(0, 8);
    BareString(writer, a.m_id);
    BareString(writer, a.m_type);
    writer.WriteBits(a.m_target.Value(), 24);
    writer.WriteQuantizedFloat(a.m_damage_mod, 8, 0.0f, 4.0f);
    writer.WriteBool(false);
    writer.WriteHalfFloat(a.m_damage);
    writer.WriteBool(false);
    writer.WriteHalfFloat(a.m_heal);
    writer.WriteBits(a.m_hitstunframes, 6);
    writer.WriteHalfFloat(a.m_pushback);
    writer.WriteBool(a.m_focus);
    writer.WriteBool(a.m_crit);
    writer.WriteBool(false);
    writer.WriteHalfFloat(a.m_dir);
    writer.WriteBool(a.m_isknockdown);
    writer.WriteBool(a.m_forceknockdown);
    writer.WriteQuantizedFloat(a.m_knockdown_duration, 8, 0.0f, 10.0f);
    writer.WriteBool(a.m_knockdownbecomesprojectile);
    writer.WriteBool(a.m_knocked);
    writer.WriteBits(a.m_sourceType, 2);
    writer.WriteBits(0, 7);
    writer.WriteBits(a.m_hit_flags, 8);
    writer.WriteBits(3, 2);
    writer.WriteBits(a.m_projectile.Value(), 24);
    writer.WriteBits(0, 2);
    writer.WriteBits(a.m_chain.size(), 4);
    for (const AttackChainEntry& entry : a.m_chain)
    {
        BareString(writer, entry.m_source);
        writer.WriteBits(entry.m_index, 4);
        writer.WriteFloat(entry.m_damage);
        writer.WriteBool(entry.m_is_damage_nil);
        writer.WriteBool(entry.m_focus);
    }
    BareString(writer, a.m_hitbox_fn);
    writer.WriteBits(a.m_params.size(), 3);
    for (float value : a.m_params)
        writer.WriteHalfFloat(value);
    writer.WriteBits(a.m_hitbox_child.Value(), 24);
    writer.WriteBits(a.m_hitstoplevel, 5);
    writer.WriteBits(0, 3);
    BareString(writer, a.m_hitfx_prefab);
    writer.WriteQuantizedFloat(a.m_hitfx_offset[0], 12, -10.0f, 10.0f);
    writer.WriteQuantizedFloat(a.m_hitfx_offset[1], 12, -10.0f, 10.0f);
    BareString(writer, eventName);
}

// The fields' own widths: what they wrote, without the padding of the last byte.
size_t BareBits(const NetworkEventAttack& attack, const std::string& eventName)
{
    zarn::MemoryStream stream;
    {
        zarn::BitStreamWriter writer(stream);
        BareWrite(writer, attack, eventName);
        writer.WriteBool(true);
    }
    const uint8_t* data = stream.GetData();
    const size_t length = size_t(stream.GetLength());
    int lowest = 0;
    while ((data[length - 1] & (1u << lowest)) == 0)
        ++lowest;
    return (length - 1) * 8 + size_t(7 - lowest);
}

void BM_ApplyDamageWithAFullAttackAgainstABareWrite(benchmark::State& state)
{
    const NetworkEventAttack attack = FullAttack();
    const std::string eventName = "hurt";
    zarn::MemoryStream stream;
    stream.Reserve(512);
    double eventSeconds = 0.0;
    double bareSeconds = 0.0;
    size_t eventBytes = 0;
    for (auto _ : state)
    {
        const double start = ThreadSeconds();
        for (int i = 0; i < kBatch; ++i)
        {
            auto event = std::make_unique<ApplyDamageEvent>(attack, eventName.c_str());
            event->Initialize(uint16_t(i + 1), 0);
            eventBytes = event->GetData().size();
            benchmark::DoNotOptimize(event->GetData().data());
        }
        const double middle = ThreadSeconds();
        for (int i = 0; i < kBatch; ++i)
        {
            // A written event keeps its bytes: the bare side copies them out too.
            stream.SetLength(0);
            stream.SetPosition(0);
            {
                zarn::BitStreamWriter writer(stream);
                BareWrite(writer, attack, eventName);
            }
            std::vector<uint8_t> bytes(stream.GetData(), stream.GetData() + stream.GetLength());
            benchmark::DoNotOptimize(bytes.data());
        }
        const double end = ThreadSeconds();
        eventSeconds += middle - start;
        bareSeconds += end - middle;
        state.SetIterationTime(middle - start);
    }
    const double rounds = double(state.iterations()) * kBatch;
    const size_t fieldBits = BareBits(attack, eventName);
    state.counters["event_ns"] = eventSeconds / rounds * 1e9;
    state.counters["bare_ns"] = bareSeconds / rounds * 1e9;
    state.counters["ratio"] = bareSeconds > 0 ? eventSeconds / bareSeconds : 0.0;
    state.counters["event_bits"] = double(eventBytes * 8);
    state.counters["field_bits"] = double(fieldBits);
    state.counters["bits_ratio"] = fieldBits > 0 ? double(eventBytes * 8) / double(fieldBits) : 0.0;
}
BENCHMARK(BM_ApplyDamageWithAFullAttackAgainstABareWrite)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
