// The AnimState's replicated section "AnimState Component" field by field, with its override records, their
// caps and what a peer's records may do to the reader's maps; reads that run short; and the Network history
// through which the owner's animation and colours reach a remote entity.

#include "anim_state_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using animstatetest::AnimStateTest;
using componenttest::Section;
using componenttest::SectionBits;

// Layer 3, orientation 2, final offset 4, sort order 3 and the shadow flag, one bit each for fields 6 to 11 at
// their defaults, then the build and the bank.
constexpr size_t kDefaultSectionBits = 3 + 2 + 4 + 3 + 1 + 6 + 32 + 32;

// Checks the replicated section first by its length and raw bits, then by writing it from one
// entity and reading it into another, and last the way through the Network component's history.
// Section or a hand-driven writer gives the bytes, and Read hands them straight to Deserialize.
// Creating an entity rebinds the Lua globals "e" and "a", so Run acts on the newest one, and an
// earlier one is reached only through its C++ pointer. Writer and reader need the same history
// setting, because it decides whether override counts and records are in the stream.
class AnimStateReplicationTest : public AnimStateTest
{
protected:
    // A script entity "e" with the AnimState "a" and a Network component replicating its history.
    cAnimStateComponent* NewReplicated(bool history = true)
    {
        cAnimStateComponent* anim = NewScriptAnim(true);
        Add<cNetworkComponent>(anim->GetEntity())->SetSerializeHistory(history);
        return anim;
    }
    static bool Read(cAnimStateComponent* anim, const std::vector<uint8_t>& bytes)
    {
        zarn::StdVectorStream stream(bytes);
        zarn::BitStreamReader reader(stream);
        return anim->Deserialize(reader);
    }
};

// Compares lengths only. A field at its default is already paid for by its one bit in the base of
// 83, so a case's extra bits are the value that follows that bit: SetScale(2, 2) gives 83 + 32 =
// 115.
TEST_F(AnimStateReplicationTest, DefaultsCostOneBitEachAndChangedFieldsTheirValues)
{
    const struct
    {
        const char* setup;
        size_t extraBits;
    } cases[] = {
        {"", 0},
        {"a:SetScale(2, 2)", 32},
        {"a:SetLightOverride(0.5)", 8},
        {"a:SetBloom(0.5)", 32},
        {"a:SetHue(0.25)", 16},
        {"a:SetSaturation(2)", 16},
        {"a:SetBrightness(2)", 16},
        // Without history the overrides are not sent at all.
        {"a:HideLayer('hat')", 0},
    };
    for (const auto& c : cases)
    {
        // A new entity for each case, so that no setting of the case before adds its bits.
        cAnimStateComponent* anim = NewReplicated(false);
        Run(c.setup);
        EXPECT_EQ(SectionBits(*anim), kDefaultSectionBits + c.extraBits) << c.setup;
    }
    // With history the two counts follow, then each record.
    cAnimStateComponent* anim = NewReplicated(true);
    // The layer count takes 4 bits and the symbol count 5, even when both are zero: 83 + 9 = 92.
    EXPECT_EQ(SectionBits(*anim), kDefaultSectionBits + 9);
    Run("a:HideLayer('hat') a:SetSymbolBloom('tri', 1, 0, 0, 1) a:SetSymbolColorShift('body', 0.5)");
    // The hidden layer costs a 32-bit hash and 4 flag bits; the bloom symbol adds a 32-bit colour
    // to that. "body" gets no record at all, so the total is 92 + 36 + 68 = 196.
    EXPECT_EQ(SectionBits(*anim), kDefaultSectionBits + 9 + (32 + 4) + (32 + 4 + 32)) << "a colour shift is never sent";
}

// Reads the raw fields instead of using Deserialize, so the shift itself is visible. The final
// offset is clamped to -7..7 and sent plus 7, so 9.7 becomes 7 and travels as 14. The sort order
// is sent plus 3: 2.9 is cut to 2 and travels as 5, and a NaN counts as 0 and travels as 3.
TEST_F(AnimStateReplicationTest, OffsetsAndOrdersTravelShiftedIntoTheirRanges)
{
    const struct
    {
        const char* setup;
        uint32_t finalOffsetBits;
        uint32_t sortOrderBits;
    } cases[] = {
        {"a:SetFinalOffset(-7)", 0, 3},
        {"a:SetFinalOffset(7) a:SetSortOrder(-3)", 14, 0},
        {"a:SetFinalOffset(9.7) a:SetSortOrder(2.9)", 14, 5},
        {"a:SetFinalOffset(-12) a:SetSortOrder(0/0)", 0, 3},
    };
    for (const auto& c : cases)
    {
        cAnimStateComponent* anim = NewReplicated(false);
        Run(c.setup);
        const std::vector<uint8_t> bytes = Section(*anim);
        zarn::StdVectorStream stream(bytes);
        zarn::BitStreamReader reader(stream);
        uint32_t layer = 0, orientation = 0, offset = 0, order = 0;
        // Fields have no markers, so they must be read in the order and widths they were written
        // in. The orientation is not checked but has to be consumed to reach the offset.
        ASSERT_TRUE(reader.ReadUInt32(layer, 3) && reader.ReadUInt32(orientation, 2) && reader.ReadUInt32(offset, 4) &&
                    reader.ReadUInt32(order, 3));
        EXPECT_EQ(layer, uint32_t(SceneGraphNode::kWorldRenderStage)) << c.setup;
        EXPECT_EQ(offset, c.finalOffsetBits) << c.setup;
        EXPECT_EQ(order, c.sortOrderBits) << c.setup;
    }
    // An offset out of range raises no script error: the calls after it in the same chunk still
    // run.
    EXPECT_EQ(Run("a:SetFinalOffset(9.7) a:SetScale(1, 1) return a:GetScale()"), "1.0|1.0");
}

TEST_F(AnimStateReplicationTest, SettingsOverridesBuildAndBankReachThePeer)
{
    cAnimStateComponent* owner = NewReplicated(true);
    // Sets a replicated flag of each kind along with the plain fields, and a colour shift on
    // "back" that must stay behind.
    Run("a:SetFinalOffset(-3) a:SetSortOrder(2) a:SetShadowEnabled(true) a:SetOrientation(1) a:SetScale(2, 3) "
        "a:SetLightOverride(0.5) a:SetBloom(0.5) a:SetHue(0.25) a:HideLayer('hat') a:SetLayerLightOverride('arm', "
        "0.75) "
        "a:SetSymbolBloom('tri', 0, 1, 0, 1) a:SetSymbolFG('body') a:SetSymbolColorShift('back', 0.5)");
    const std::vector<uint8_t> bytes = Section(*owner);

    cAnimStateComponent* peer = NewReplicated(true);
    // A local colour shift and an old replicated entry of its own.
    Run("a:SetSymbolColorShift('tri', 0.5) a:HideLayer('leg')");
    // The peer's map already holds "tri" and "leg", so this read has to merge with existing
    // entries, not just fill an empty map.
    ASSERT_TRUE(Read(peer, bytes));
    const AnimNode& node = *peer->GetNode();
    EXPECT_EQ(node.mLayer, -3);
    EXPECT_EQ(node.mPassBias, 2);
    EXPECT_TRUE(node.mShadowEnabled);
    EXPECT_EQ(node.mOrientation, 1u);
    // Quantized: within a step of the field's range.
    EXPECT_NEAR(node.mScale[0], 2.0f / 150.0f, 1e-4f);
    // The node holds the script's scale divided by 150, so 3 arrives as about 0.02.
    EXPECT_NEAR(node.mScale[1], 3.0f / 150.0f, 1e-4f);
    EXPECT_NEAR(node.mLightOverride, 0.5f, 0.01f);
    EXPECT_EQ(node.mBloomColor, 0x80000000u);
    EXPECT_NEAR(const_cast<AnimNode&>(node).mColorTransform.GetHue(), 0.25f, 1e-3f);
    EXPECT_EQ(peer->GetBuild().GetHash(), HashString("hero"));
    EXPECT_EQ(peer->GetBank().GetHash(), HashString("hero_bank"));

    const auto& layers = node.GetLayerOverrides();
    ASSERT_EQ(layers.count(HashString("hat")), 1u);
    EXPECT_EQ(layers.at(HashString("hat")).mFlags, AnimOverride_Hidden);
    EXPECT_EQ(layers.at(HashString("arm")).mFlags, AnimOverride_Light);
    EXPECT_NEAR(layers.at(HashString("arm")).mLight, 0.75f, 1e-3f);
    ASSERT_EQ(layers.count(HashString("leg")), 1u) << "an entry the update no longer has stays, drawing normally";
    // Only the hidden flag is taken away; the entry itself is left in the map.
    EXPECT_EQ(layers.at(HashString("leg")).mFlags, 0);
    const auto& symbols = node.GetSymbolOverrides();
    EXPECT_EQ(symbols.at(HashString("tri")).mFlags, AnimOverride_Bloom | AnimOverride_ColorShift)
        << "the local colour shift is kept";
    // Colours are packed with red in the lowest byte and alpha in the highest, so (0, 1, 0, 1) is
    // 0xFF00FF00.
    EXPECT_EQ(symbols.at(HashString("tri")).mBloomColor, 0xFF00FF00u);
    EXPECT_EQ(symbols.at(HashString("body")).mFlags, AnimOverride_Foreground);
    EXPECT_EQ(symbols.count(HashString("back")), 0u) << "a colour shift alone never travels";

    // Without history on the reader the overrides are neither expected nor touched.
    cAnimStateComponent* plain = NewReplicated(false);
    Run("a:HideLayer('leg')");
    const std::vector<uint8_t> withoutOverrides = Section(*plain);
    cAnimStateComponent* other = NewReplicated(false);
    Run("a:HideLayer('cape')");
    ASSERT_TRUE(Read(other, withoutOverrides));
    EXPECT_EQ(other->GetNode()->GetLayerOverrides().count(HashString("cape")), 1u);
}

// Overfills both maps, because the counts have only 4 and 5 bits and so can announce at most 15
// layers and 31 symbols. Writing more records than announced would make the reader take the
// surplus for the build and bank.
TEST_F(AnimStateReplicationTest, TheCountsCapWhatIsWrittenAndTheReaderStaysInStep)
{
    cAnimStateComponent* owner = NewReplicated(true);
    for (int i = 0; i < 20; ++i)
        Run("a:HideLayer('layer" + std::to_string(i) + "') a:HideSymbol('symbol" + std::to_string(i) +
            "') "
            "a:SetSymbolFG('more" +
            std::to_string(i) + "')");
    ASSERT_EQ(owner->GetNode()->GetLayerOverrides().size(), 20u);
    ASSERT_EQ(owner->GetNode()->GetSymbolOverrides().size(), 40u);
    // None of these records carries a value after its flags, so each is 36 bits: 92 + 46 * 36 =
    // 1748.
    EXPECT_EQ(SectionBits(*owner), kDefaultSectionBits + 9 + (15 + 31) * (32 + 4));

    cAnimStateComponent* peer = NewReplicated(true);
    ASSERT_TRUE(Read(peer, Section(*owner)));
    EXPECT_EQ(peer->GetNode()->GetLayerOverrides().size(), 15u);
    EXPECT_EQ(peer->GetNode()->GetSymbolOverrides().size(), 31u);
    EXPECT_EQ(peer->GetBuild().GetHash(), HashString("hero")) << "the fields after the records are read where written";
    // The first ones in hash order are the ones sent.
    const auto& sent = owner->GetNode()->GetLayerOverrides();
    EXPECT_EQ(peer->GetNode()->GetLayerOverrides().begin()->first, sent.begin()->first);
}

// A section of default settings with the override records given: hash and the hidden flag only.
std::vector<uint8_t> SectionWithLayerRecords(const std::vector<std::pair<uint32_t, bool>>& records)
{
    std::vector<uint8_t> bytes;
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamWriter writer(stream);
    writer.WriteUInt32(5, 3);
    writer.WriteUInt32(0, 2);
    // Zero in shifted form: 7 stands for final offset 0, and the 3 on the next line for sort order
    // 0.
    writer.WriteUInt32(7, 4);
    writer.WriteUInt32(3, 3);
    writer.WriteBool(false);
    // A true bit says the field is at its default and that no value follows it.
    for (int i = 0; i < 6; ++i)
        writer.WriteBool(true);
    // The count has 4 bits, so callers may pass at most 15 records.
    writer.WriteUInt32(uint32_t(records.size()), 4);
    writer.WriteUInt32(0, 5);
    for (const auto& [hash, hidden] : records)
    {
        writer.WriteUInt32(hash, 32);
        // The first of the four flag bits is the hidden one. The other three stay false, so no
        // light or bloom value has to follow.
        writer.WriteBool(hidden);
        writer.WriteBool(false);
        writer.WriteBool(false);
        writer.WriteBool(false);
    }
    writer.WriteUInt32(HashString("hero"), 32);
    writer.WriteUInt32(HashString("hero_bank"), 32);
    // The section is 92 bits plus 36 for each record and need not end on a byte, so the writer is
    // flushed before the bytes are returned.
    writer.Flush();
    return bytes;
}

TEST_F(AnimStateReplicationTest, APeerCannotGrowTheOverrideMapsWithoutBound)
{
    cAnimStateComponent* peer = NewReplicated(true);
    // Records without flags erase what they name and create nothing.
    Run("a:HideLayer('hat')");
    // "hat" is present and gets erased, while 1 and 2 are unknown and must not be added, which
    // leaves the map empty.
    ASSERT_TRUE(Read(peer, SectionWithLayerRecords({{HashString("hat"), false}, {1, false}, {2, false}})));
    EXPECT_TRUE(peer->GetNode()->GetLayerOverrides().empty());

    // Fresh hashes in every update: the entries of earlier updates are left without flags and make room.
    for (uint32_t update = 0; update < 40; ++update)
    {
        // No hash repeats between updates: the first uses 1000 to 1014, the next 1015 to 1029, the
        // last 1585 to 1599. That is 600 in all.
        std::vector<std::pair<uint32_t, bool>> records;
        for (uint32_t i = 0; i < 15; ++i)
            records.push_back({1000 + update * 15 + i, true});
        ASSERT_TRUE(Read(peer, SectionWithLayerRecords(records)));
        const auto& layers = peer->GetNode()->GetLayerOverrides();
        ASSERT_LE(layers.size(), cAnimStateComponent::kMaxReceivedOverrides);
        // Room must be made from older entries only; each record of the update just read has to be
        // in the map.
        for (const auto& [hash, hidden] : records)
            ASSERT_EQ(layers.count(hash), 1u) << "update " << update;
    }
}

// The default section is 83 bits, hence 11 bytes. One byte holds layer and orientation (5 bits)
// but not the 4 of the offset. Two bytes end after 16 bits, just before the hue's default bit.
// Three cut into the build, which ends at bit 51, and seven cut into the bank.
TEST_F(AnimStateReplicationTest, AShortSectionNamesTheFieldItLacks)
{
    cAnimStateComponent* owner = NewReplicated(false);
    const std::vector<uint8_t> full = Section(*owner);
    ASSERT_EQ(full.size(), 11u);
    cAnimStateComponent* peer = NewReplicated(false);
    const std::string who = " for entity [" + std::to_string(peer->GetEntity()->GetGUID()) + "]";
    const struct
    {
        size_t bytes;
        const char* line;
    } cases[] = {
        {0, "[AnimNode] Error deserializing Layer"}, {1, "[AnimNode] Error deserializing FinalOffset"},
        {2, "[AnimNode] Error deserializing Hue"},   {3, "[AnimState] Error deserializing Build"},
        {7, "[AnimState] Error deserializing Bank"},
    };
    for (const auto& c : cases)
    {
        // Cleared for each case, so the count of one belongs to this read alone.
        zarntest::ClearCapturedLog();
        const std::vector<uint8_t> cut(full.begin(), full.begin() + std::ptrdiff_t(c.bytes));
        EXPECT_FALSE(Read(peer, cut)) << c.bytes;
        EXPECT_EQ(luatest::CountLogged(c.line + who), 1u) << c.line;
    }
    // The failed reads leave the peer able to take a whole section afterwards.
    EXPECT_TRUE(Read(peer, full));
}

TEST_F(AnimStateReplicationTest, TheOwnersAnimationAndColoursReachARemoteEntityThroughTheHistory)
{
    cAnimStateComponent* owner = NewReplicated(false);
    Run("a:PlayAnimation('walk', true) a:SetAddColor(1, 0, 0, 0) a:SetMultColor(1, 1, 1, 0.5)");
    Tick();
    // The entry is filled by the tick although this owner was made with history off.
    const cNetworkComponent* network = owner->GetEntity()->GetNetworkComponent();
    const cNetworkComponent::HistoryEntry& current = network->GetCurrentEntry();
    EXPECT_EQ(current.anim, HashString("walk"));
    EXPECT_EQ(current.mode, 1u);
    EXPECT_NEAR(current.time, 1.0f / 60.0f, 1e-6f);
    // Red is the lowest byte, so (1, 0, 0, 0) is 0x000000FF; below, the alpha of 0.5 is the 0x80
    // on top.
    EXPECT_EQ(current.addColor, 0x000000FFu);
    EXPECT_EQ(current.multColor, 0x80FFFFFFu);

    cAnimStateComponent* remote = NewReplicated(true);
    cNetworkComponent* remoteNetwork = remote->GetEntity()->GetNetworkComponent();
    remoteNetwork->OnBecameRemote();
    // Filled by hand in place of data from an owner; the tick below then applies it to the node.
    cNetworkComponent::HistoryEntry& entry = remoteNetwork->HistoryEntryForTesting(0);
    entry.anim = HashString("walk");
    entry.mode = 0;
    entry.time = 0.2f;
    entry.addColor = 0x00000010u;
    entry.multColor = 0xFF808080u;
    Run("a:SetSendRemoteUpdatesToLua(true)");
    // Drops what has been recorded so far, so that the next check sees only the tick's own event.
    Events();
    Tick();
    EXPECT_EQ(remote->GetCurrentAnimationFrame(), 6u) << "0.2 s at 30 frames a second";
    EXPECT_EQ(remote->GetNode()->mColorTransform.GetAddColor(), 0x00000010u);
    // The event names the animation the node showed before this tick's refresh: none yet, then the history's.
    EXPECT_EQ(Events(), "remoteanimupdate@" + std::to_string(CurrentTick()) + "{,false,0.2000}");
    Tick();
    EXPECT_EQ(Events(), "remoteanimupdate@" + std::to_string(CurrentTick()) + "{walk,false,0.2000}");
    // The owner's colours win over a remote script's; its highlight is its own.
    Run("a:SetAddColor(0, 1, 0, 0) a:SetHighlightColor(0, 0, 1, 0)");
    EXPECT_EQ(remote->GetAddColor(), 0x00000010u);
    // The node's add colour joins the history's 0x00000010 with the blue highlight 0x00FF0000.
    EXPECT_EQ(remote->GetNode()->mColorTransform.GetAddColor(), 0x00FF0010u);
    EXPECT_EQ(Run("return a:GetHistoryData()"), "hero_bank|walk|6|0|1.0|1.0");
}

} // namespace
