// The AnimState's replicated section, "AnimState Component": the node's render settings and, when the entity
// replicates its history, the layer and symbol overrides with replicated flags; then the build and the bank.
// The animation, its time and colours travel in the Network component's history instead.
//
// The counts are 4 and 5 bits wide, so at most 15 layer and 31 symbol overrides travel (the first ones in
// hash order) and the reader takes exactly what the writer wrote. A peer's section is untrusted: a record
// that leaves an entry with no flags erases it, and the node's maps do not grow past a fixed size.

#include "game/components/anim_state_component.h"

#include "game/components/network_component.h"
#include "game/components/transform_component.h"
#include "networklib/network_serialization_helper.h"
#include "simlib/entity.h"
#include "simlib/sim_log.h"
#include "util/logger.h"
#include "zarn_sys/bit_stream.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

namespace
{

// These four flags are the peer's to set. The reader replaces them and leaves the other bits of
// mFlags as they are.
constexpr uint8_t kReplicatedFlags =
    AnimOverride_Hidden | AnimOverride_Bloom | AnimOverride_Light | AnimOverride_Foreground;
constexpr float kDefaultEpsilon = 1e-5f;

// The counts go into the stream ahead of the records, so they need a pass of their own. The flag
// test must stay the same as in WriteOverrides, or the announced count and the records written
// would differ.
template <class Map> size_t CountReplicated(const Map& overrides, size_t cap)
{
    size_t count = 0;
    for (const auto& [hash, entry] : overrides)
        if ((entry.mFlags & kReplicatedFlags) != 0)
            ++count;
    return std::min(count, cap);
}

// A record is the hash, the hidden and foreground bits, then the bloom bit with its colour if set,
// then the light bit with its value if set. ReadRecord takes the fields in this same order, so a
// change to one needs the same change in the other.
template <class Map> void WriteOverrides(zarn::BitStreamWriter& writer, const Map& overrides, size_t count)
{
    for (const auto& [hash, entry] : overrides)
    {
        if (count == 0)
            break;
        // Entries that carry only local flags are passed over before the count goes down, so they
        // use up no place. With a count of 2 and entries hidden, local, bloom, the first and third
        // are written.
        if ((entry.mFlags & kReplicatedFlags) == 0)
            continue;
        --count;
        writer.WriteUInt32(hash, 32);
        writer.WriteBool((entry.mFlags & AnimOverride_Hidden) != 0);
        writer.WriteBool((entry.mFlags & AnimOverride_Foreground) != 0);
        const bool bloom = (entry.mFlags & AnimOverride_Bloom) != 0;
        writer.WriteBool(bloom);
        if (bloom)
            writer.WriteUInt32(entry.mBloomColor, 32);
        const bool light = (entry.mFlags & AnimOverride_Light) != 0;
        writer.WriteBool(light);
        if (light)
            writer.WriteHalfFloat(entry.mLight);
    }
}

// Reads the records into the map; false after logging the field that ran short.
template <class Map> class OverrideReader
{
public:
    // The references and both texts are borrowed and must outlive the reader. The hash field's
    // name serves only the log, where it tells a layer record from a symbol record.
    OverrideReader(zarn::BitStreamReader& reader, AnimNode& node, Map& overrides, const char* hashField,
                   const char* entity, uint32_t guid)
        : mReader(reader), mNode(node), mOverrides(overrides), mHashField(hashField), mEntity(entity), mGUID(guid)
    {
    }

    bool Read(uint32_t count)
    {
        // The section lists only the overrides that are on, so those missing from it have to be
        // turned off first. A layer hidden by the last section and absent from this one ends up
        // without the hidden flag. Entries left with no flags stay in the map until Store removes
        // them.
        for (auto& [hash, entry] : mOverrides)
            entry.mFlags = static_cast<uint8_t>(entry.mFlags & ~kReplicatedFlags);
        // Nothing is rolled back on failure: the old flags are already cleared and the records
        // read so far stay applied.
        for (uint32_t i = 0; i < count; ++i)
            if (!ReadRecord())
                return false;
        return true;
    }

private:
    using Entry = typename Map::mapped_type;

    // The result is always false, so a failed read can log and leave in one return statement.
    bool Fail(const char* field)
    {
        SimLog(LogLevel_Error, LogChannel_Replication, "[AnimNode] Error deserializing %s for entity %s[%u]", field,
               mEntity, mGUID);
        return false;
    }

    bool ReadRecord()
    {
        uint32_t hash = 0;
        if (!mReader.ReadUInt32(hash, 32))
            return Fail(mHashField);
        const auto found = mOverrides.find(hash);
        // Work is done on a copy, so a record that breaks off halfway leaves the stored entry as
        // it was. The copy also carries over the local flags and the other fields, while an
        // unknown hash starts from an empty entry.
        Entry entry = found != mOverrides.end() ? found->second : Entry{};
        bool hidden = false;
        bool foreground = false;
        bool bloom = false;
        bool light = false;
        if (!mReader.ReadBool(hidden))
            return Fail("Hidden_Override");
        if (!mReader.ReadBool(foreground))
            return Fail("FG_Override");
        if (!mReader.ReadBool(bloom))
            return Fail("Bloom_Override");
        // The colour is in the stream only behind a set bloom bit. With the bit clear nothing may
        // be read here, and the entry keeps its earlier colour. The light value below follows the
        // same rule.
        if (bloom && !mReader.ReadUInt32(entry.mBloomColor, 32))
            return Fail("mBloom");
        if (!mReader.ReadBool(light))
            return Fail("Light_Override");
        if (light && !mReader.ReadHalfFloat(entry.mLight))
            return Fail("mLight");
        // The local bits are kept and the four replicated ones are taken from the record, so an
        // entry with a local flag that was hidden and now arrives as foreground ends with the
        // local flag and foreground.
        entry.mFlags = static_cast<uint8_t>((entry.mFlags & ~kReplicatedFlags) | (hidden ? AnimOverride_Hidden : 0) |
                                            (foreground ? AnimOverride_Foreground : 0) |
                                            (bloom ? AnimOverride_Bloom : 0) | (light ? AnimOverride_Light : 0));
        Store(hash, found, entry);
        return true;
    }

    void Store(uint32_t hash, typename Map::iterator found, const Entry& entry)
    {
        // The test covers the local flags too, so an entry that still has one is kept even when
        // the peer has switched off all four of its own.
        if (entry.mFlags == 0)
        {
            // Nothing left to draw differently: the entry goes, so that a peer naming new hashes grows nothing.
            if (found != mOverrides.end())
            {
                // The same hash may occur twice in one section, and the earlier record may have
                // set flags. They are zeroed because Erase works from the stored flags.
                found->second.mFlags = 0;
                Erase(found);
            }
            return;
        }
        if (found != mOverrides.end())
        {
            found->second = entry;
            return;
        }
        // Only a hash that is not in the map can make it grow. At the limit, entries with no
        // flags, such as those Read has just cleared, are removed to make room. If the map is
        // still full the new override is dropped, yet the record counts as read: its bits are
        // consumed and the next record starts in the right place.
        if (mOverrides.size() >= cAnimStateComponent::kMaxReceivedOverrides)
        {
            // Erase gives the iterator after the removed entry, so the walk never steps from one
            // that is gone.
            for (auto it = mOverrides.begin(); it != mOverrides.end();)
                it = it->second.mFlags == 0 ? Erase(it) : std::next(it);
            if (mOverrides.size() >= cAnimStateComponent::kMaxReceivedOverrides)
                return;
        }
        mOverrides.emplace(hash, entry);
    }

    // Through the node, which lets go of what a symbol entry holds.
    typename Map::iterator Erase(typename Map::iterator it)
    {
        // The hash and the next position are taken before the node is called, because the call may
        // remove the entry and make this iterator unusable.
        const uint32_t hash = it->first;
        const auto next = std::next(it);
        // The entry type picks the branch at compile time, which lets one reader serve both maps.
        if constexpr (std::is_same_v<Entry, SymbolOverride>)
            mNode.ClearSymbolFlags(hash, it->second.mFlags);
        else
            mNode.ClearLayerFlags(hash, it->second.mFlags);
        return next;
    }

    zarn::BitStreamReader& mReader;
    AnimNode& mNode;
    Map& mOverrides;
    const char* mHashField;
    const char* mEntity;
    uint32_t mGUID;
};

} // namespace

// No field is tagged, so order and width are the format and DeserializeAnimNodeSection must mirror
// them exactly. Both sides must also agree on skipOverrides, as no bit tells whether overrides
// follow.
void SerializeAnimNodeSection(const AnimNode& node, zarn::BitStreamWriter& writer, bool skipOverrides)
{
    writer.WriteUInt32(uint32_t(node.mRenderStage) & 7u, 3);
    writer.WriteUInt32(node.mOrientation & 3u, 2);
    // Signed values are limited and shifted to start at 0 so that they fit unsigned bits. For the
    // layer, -7 is sent as 0, 0 as 7, and 20 is limited to 7 and sent as 14; the reader takes 7
    // off again. The pass bias does the same with 3, giving 0 to 6 in 3 bits.
    writer.WriteUInt32(uint32_t(std::clamp<int32_t>(node.mLayer, -7, 7) + 7), 4);
    writer.WriteUInt32(uint32_t(std::clamp<int32_t>(node.mPassBias, -3, 3) + 3), 3);
    writer.WriteBool(node.mShadowEnabled);
    NetworkSerializationHelper::SerializeAnimScale(writer, node.mScale);
    NetworkSerializationHelper::SerializeQuantizedFloatOrDefault(writer, node.mLightOverride, 8, 0.0f, 1.0f, 0.0f,
                                                                 kDefaultEpsilon);
    NetworkSerializationHelper::SerializeUInt32OrDefault(writer, node.mBloomColor, 0);
    // The defaults, 0 for hue and 1 for saturation and brightness, are repeated in the reader and
    // must match there.
    NetworkSerializationHelper::SerializeHalfFloatOrDefault(writer, node.mColorTransform.GetHue(), 0.0f,
                                                            kDefaultEpsilon);
    NetworkSerializationHelper::SerializeHalfFloatOrDefault(writer, node.mColorTransform.GetSaturation(), 1.0f,
                                                            kDefaultEpsilon);
    NetworkSerializationHelper::SerializeHalfFloatOrDefault(writer, node.mColorTransform.GetBrightness(), 1.0f,
                                                            kDefaultEpsilon);
    // Not even the two counts are written in this case.
    if (skipOverrides)
        return;
    const size_t layers = CountReplicated(node.GetLayerOverrides(), cAnimStateComponent::kMaxReplicatedLayerOverrides);
    const size_t symbols =
        CountReplicated(node.GetSymbolOverrides(), cAnimStateComponent::kMaxReplicatedSymbolOverrides);
    // Both counts come before the first record, and the layer records before the symbol records.
    writer.WriteUInt32(uint32_t(layers), 4);
    writer.WriteUInt32(uint32_t(symbols), 5);
    WriteOverrides(writer, node.GetLayerOverrides(), layers);
    WriteOverrides(writer, node.GetSymbolOverrides(), symbols);
}

// Fields are stored as they are read, so after false the node holds new values up to the field
// named in the log and old ones beyond it.
bool DeserializeAnimNodeSection(AnimNode& node, zarn::BitStreamReader& reader, const char* entityName,
                                uint32_t entityGUID, bool skipOverrides)
{
    const auto fail = [&](const char* field)
    {
        SimLog(LogLevel_Error, LogChannel_Replication, "[AnimNode] Error deserializing %s for entity %s[%u]", field,
               entityName, entityGUID);
        return false;
    };
    uint32_t value = 0;
    if (!reader.ReadUInt32(value, 3))
        return fail("Layer");
    node.mRenderStage = int32_t(value);
    if (!reader.ReadUInt32(value, 2))
        return fail("Orientation");
    node.mOrientation = value;
    if (!reader.ReadUInt32(value, 4))
        return fail("FinalOffset");
    node.mLayer = int8_t(int32_t(value) - 7);
    if (!reader.ReadUInt32(value, 3))
        return fail("SortOrder");
    node.mPassBias = int8_t(int32_t(value) - 3);
    bool shadow = false;
    if (!reader.ReadBool(shadow))
        return fail("ShadowEnabled");
    node.mShadowEnabled = shadow;
    float scale[2] = {};
    if (!NetworkSerializationHelper::DeserializeAnimScale(reader, scale))
        return fail("Scale");
    node.SetScale(scale[0], scale[1]);
    float number = 0.0f;
    if (!NetworkSerializationHelper::DeserializeQuantizedFloatOrDefault(reader, 8, 0.0f, 1.0f, 0.0f, number))
        return fail("Light Override");
    node.mLightOverride = number;
    if (!NetworkSerializationHelper::DeserializeUInt32OrDefault(reader, node.mBloomColor, 0))
        return fail("Bloom Color");
    if (!NetworkSerializationHelper::DeserializeHalfFloatOrDefault(reader, 0.0f, number))
        return fail("Hue");
    node.mColorTransform.SetHue(number);
    if (!NetworkSerializationHelper::DeserializeHalfFloatOrDefault(reader, 1.0f, number))
        return fail("Saturation");
    node.mColorTransform.SetSaturation(number);
    if (!NetworkSerializationHelper::DeserializeHalfFloatOrDefault(reader, 1.0f, number))
        return fail("Brightness");
    node.mColorTransform.SetBrightness(number);
    // The stream goes on with the build's hash here. Reading counts now would consume its bits.
    if (skipOverrides)
        return true;
    uint32_t layers = 0;
    uint32_t symbols = 0;
    if (!reader.ReadUInt32(layers, 4))
        return fail("nrlayeroverrides");
    if (!reader.ReadUInt32(symbols, 5))
        return fail("nrsymboloverrides");
    // The map type is deduced from the argument, and with it the node call that Erase uses.
    OverrideReader layerReader(reader, node, node.MutableLayerOverrides(), "layerhash", entityName, entityGUID);
    if (!layerReader.Read(layers))
        return false;
    OverrideReader symbolReader(reader, node, node.MutableSymbolOverrides(), "symbolhash", entityName, entityGUID);
    return symbolReader.Read(symbols);
}

void cAnimStateComponent::Serialize(zarn::BitStreamWriter& writer)
{
    const cEntity* entity = GetEntity();
    const cNetworkComponent* network = entity != nullptr ? entity->GetNetworkComponent() : nullptr;
    // Without a node the section is left out with no mark in the stream, so the build's hash comes
    // first and the receiving side must have no node either.
    if (mNode != nullptr)
        SerializeAnimNodeSection(*mNode, writer, network == nullptr || !network->GetSerializeHistory());
    writer.WriteUInt32(mBuild.GetHash(), 32);
    writer.WriteUInt32(mBank.GetHash(), 32);
}

bool cAnimStateComponent::Deserialize(zarn::BitStreamReader& reader)
{
    const cEntity* entity = GetEntity();
    const cNetworkComponent* network = entity != nullptr ? entity->GetNetworkComponent() : nullptr;
    // This has to give the same answer as the test in Serialize on the sending side, or every
    // later field is read from the wrong place.
    const bool skipOverrides = network == nullptr || !network->GetSerializeHistory();
    if (mNode != nullptr)
    {
        // Kept in a local because the section reader and its override readers hold only a pointer
        // to the text.
        const std::string name = entity != nullptr ? entity->GetPrefabName() : std::string();
        if (!DeserializeAnimNodeSection(*mNode, reader, name.c_str(),
                                        entity != nullptr ? entity->GetGUID() : cEntity::INVALID, skipOverrides))
            return false;
        // Done only after the whole section was read, so the transform does not learn an
        // orientation from a section that failed.
        if (cTransformComponent* transform = entity != nullptr ? entity->GetTransformComponent() : nullptr)
            transform->NoteAnimOrientation(mNode->mOrientation);
    }
    uint32_t hash = 0;
    if (!reader.ReadUInt32(hash, 32))
    {
        LogDeserializeError("Build");
        return false;
    }
    mBuild = HashedString::FromHash(hash);
    // The effective build starts again from the received one before the client's override is
    // applied. Both are already changed if reading the bank then fails.
    mEffectiveBuild = mBuild;
    ApplyClientBuildOverride();
    if (!reader.ReadUInt32(hash, 32))
    {
        LogDeserializeError("Bank");
        return false;
    }
    mBank = HashedString::FromHash(hash);
    return true;
}
