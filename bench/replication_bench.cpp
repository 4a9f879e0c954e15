// The owner's update of 1,000 replicated entities of 41 bytes each, a tenth of them moving: a moving entity
// changes 20 contiguous bytes a tick (position, velocity, facing and animation time, five floats). Targets,
// read off one run: the blob deltas that go on the wire (CopyLiteral against the previous tick's versions) take
// at most 1.25 bits per changed data bit of the moving entities (counter wire_per_changed), and the update
// takes at most 3 times writing the same entities' state into a plain buffer (counter update_per_plain), both
// measured in the same run by the same benchmark. One run of an optimised build without sanitizers, on a
// loaded machine (median of 7): wire_per_changed 0.99, update_per_plain 2.6 to 2.7 (about 200 us an update).

#include "zarn_net/entity/entity_manager2.h"
#include "zarn_net/network_client.h"
#include "zarn_net/util/delta_encoding.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/memory_stream.h"
#include "zarn_sys/vector_stream.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace
{

constexpr int kEntities = 1000;
constexpr size_t kStateBytes = 41;
constexpr size_t kMovingBytes = 20;

// Keeps each blob's last two versions; sends nothing.
class BlobKeeper final : public NetworkClient
{
public:
    bool IsHost() const override { return true; }
    ClientID GetLocalClientID() const override { return HostClientID; }
    void GetClientIDs(std::vector<ClientID>& out) const override { out.assign(1, HostClientID); }
    void SendUnreliable(ClientID, uint8_t, const void*, size_t, int32_t) override {}
    void SendReliable(ClientID, uint8_t, const void*, size_t) override {}
    void CreateBlob(BlobID blob, bool, float, zarn::BlobDeltaType, const char*) override { blobs[blob]; }
    void SetBlobData(BlobID blob, const std::vector<uint8_t>& bytes, const zarn::BitStreamMarkerList*) override
    {
        Versions& versions = blobs[blob];
        versions.previous.swap(versions.current);
        versions.current = bytes;
        versions.written = true;
    }
    void DestroyBlob(BlobID blob) override { blobs.erase(blob); }
    void RequestBlobUpdatesFromClient(ClientID, BlobID, BlobID) override {}
    void RequestBlobUpdates(BlobID, BlobID) override {}

    struct Versions
    {
        std::vector<uint8_t> previous;
        std::vector<uint8_t> current;
        bool written = false;
    };
    std::map<BlobID, Versions> blobs;
};

class Movers final : public EntityManager2
{
public:
    explicit Movers(std::weak_ptr<NetworkClient> client)
        : EntityManager2(std::move(client), std::make_shared<NetLogger>(), 1, zarn::EntityBlobIDFirst,
                         zarn::EntityBlobIDEnd, 1.0f / 30, 1.0f / 30, true)
    {
    }
    std::map<EntityID, std::array<uint8_t, kStateBytes>> states;

protected:
    bool OnCreateEntity(EntityID, const char*, bool, bool, const std::vector<uint8_t>&, uint8_t) override
    {
        return true;
    }
    void OnDestroyEntity(EntityID) override {}
    void OnEntityBecameLocal(EntityID) override {}
    void OnEntityBecameRemote(EntityID) override {}
    void OnEntityPermanentFlagsChange(EntityID, uint8_t, uint8_t) override {}
    void OnSaveEntityData(EntityID entity, zarn::BitStreamWriter& writer) override
    {
        const auto& state = states[entity];
        writer.WriteBytes(state.data(), state.size());
    }
    bool OnLoadEntityData(EntityID, zarn::BitStreamReader&) override { return true; }
    void SerializePrefabName(zarn::BitStreamWriter& writer, const char* prefab) override { writer.WriteString(prefab); }
    bool DeserializePrefabName(zarn::BitStreamReader& reader, std::string& prefab) override
    {
        return reader.ReadString(prefab);
    }
    bool IsEntityAlive(EntityID entity) override { return states.count(entity) != 0; }
    void ValidateEntityIDs(const std::vector<EntityID>&) override {}
};

struct Scene
{
    std::shared_ptr<BlobKeeper> network = std::make_shared<BlobKeeper>();
    Movers movers{network};
    std::vector<EntityID> entities;
    uint32_t tick = 0;
    uint64_t blobsChanged = 0;

    Scene()
    {
        for (int i = 0; i < kEntities; ++i)
        {
            const EntityID entity = movers.CreateLocalEntity(zarn::NetworkType::ClientAuth, "mover");
            auto& state = movers.states[entity];
            for (size_t b = 0; b < kStateBytes; ++b)
                state[b] = uint8_t(i * 7 + b * 13);
            entities.push_back(entity);
        }
        // The first updates place the entities by their real size.
        for (int i = 0; i < 3; ++i)
            movers.Update();
        WireBits();
        blobsChanged = 0;
    }
    void Move()
    {
        ++tick;
        for (int i = 0; i < kEntities; i += 10)
        {
            auto& state = movers.states[entities[size_t(i)]];
            for (size_t b = 0; b < kMovingBytes; b += 4)
            {
                float value = 0;
                std::memcpy(&value, &state[4 + b], 4);
                value += 0.37f + float(tick % 7);
                std::memcpy(&state[4 + b], &value, 4);
            }
        }
    }
    // The bits of every blob delta this tick's versions need against the previous tick's.
    uint64_t WireBits()
    {
        uint64_t bits = 0;
        for (auto& [blob, versions] : network->blobs)
        {
            // Only versions set this tick go out; an unchanged one is not sent again.
            const bool written = versions.written;
            versions.written = false;
            if (!written || versions.previous == versions.current)
                continue;
            zarn::MemoryStream delta;
            zarn::EncodeBlobDelta(zarn::BlobDeltaType::CopyLiteral, versions.previous.data(), versions.previous.size(),
                                  versions.current.data(), versions.current.size(), delta);
            bits += uint64_t(delta.GetLength()) * 8;
            ++blobsChanged;
        }
        return bits;
    }
};

void BM_OwnerUpdateOf1000Entities(benchmark::State& state)
{
    Scene scene;
    std::vector<uint8_t> plain;
    plain.reserve(kEntities * (kStateBytes + 8));
    using Clock = std::chrono::steady_clock;
    Clock::duration updateTime{};
    Clock::duration plainTime{};
    uint64_t wireBits = 0;
    uint64_t ticks = 0;
    for (auto _ : state)
    {
        scene.Move();
        const Clock::time_point start = Clock::now();
        scene.movers.Update();
        const Clock::time_point updated = Clock::now();
        {
            zarn::StdVectorStream stream(plain);
            zarn::BitStreamWriter writer(stream);
            for (EntityID entity : scene.entities)
            {
                const auto& bytes = scene.movers.states[entity];
                writer.WriteBytes(bytes.data(), bytes.size());
            }
            writer.Flush();
        }
        benchmark::DoNotOptimize(plain.data());
        const Clock::time_point written = Clock::now();
        updateTime += updated - start;
        plainTime += written - updated;
        state.PauseTiming();
        wireBits += scene.WireBits();
        ++ticks;
        state.ResumeTiming();
    }
    const double moving = double(kEntities / 10) * double(ticks);
    state.counters["wire_bits_per_moving"] = double(wireBits) / moving;
    state.counters["changed_bits_per_moving"] = double(kMovingBytes * 8);
    state.counters["wire_per_changed"] = double(wireBits) / moving / double(kMovingBytes * 8);
    state.counters["update_per_plain"] =
        plainTime.count() > 0 ? double(updateTime.count()) / double(plainTime.count()) : 0.0;
    state.counters["blobs_changed_per_tick"] = double(scene.blobsChanged) / double(ticks);
    state.counters["data_blobs"] = double(scene.movers.GetLocalBlobs().GetDataBlobs().size());
    state.counters["update_us"] = std::chrono::duration<double, std::micro>(updateTime).count() / double(ticks);
    state.counters["plain_us"] = std::chrono::duration<double, std::micro>(plainTime).count() / double(ticks);
}
BENCHMARK(BM_OwnerUpdateOf1000Entities)->Unit(benchmark::kMicrosecond);

} // namespace
