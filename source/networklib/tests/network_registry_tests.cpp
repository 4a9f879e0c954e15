// The three registries number the same entries alike on every machine, whatever order they were added in:
// index widths, the checksums the network version carries, and the indexed forms on the wire, which refuse an
// index the registry does not have.

#include "networklib/network_component_registry.h"
#include "networklib/network_registry_index.h"
#include "networklib/network_string_registry.h"
#include "networklib/network_tag_registry.h"
#include "networklib/tests/net_test_support.h"
#include "systemlib/tests/main_log_capture.h"
#include "util/string_hash.h"
#include "util/tag_set.h"
#include "zarn/launch_options.h"
#include "zarn_net/common/net_assert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

// The component types the game replicates, by the ids their classes carry.
constexpr uint32_t kAnimStateID = 0x1F59DA00u;
constexpr uint32_t kHitBoxID = 0x23C21AB8u;
constexpr uint32_t kModelComponentID = 0x49BC1DE9u;
constexpr uint32_t kNetworkID = 0x64D5C3EEu;
// The top bit of this id is set, so it sorts last only while ids are compared as unsigned. A
// signed comparison would put it first and shift the index of every other type.
constexpr uint32_t kPhysicsID = 0xEA2FFC07u;

// Upper-case hex without leading zeros, so 0xAB gives "AB". The expected log lines built from it
// match only while the registries print their checksum the same way. Eight digits and the
// terminator fit easily in the buffer.
std::string CrcText(uint32_t crc)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%X", crc);
    return text;
}

// Builds a set from bare hashes, so a test can use tags that have no name in any registry.
cTagSet TagsOf(std::initializer_list<uint32_t> hashes)
{
    cTagSet tags;
    for (uint32_t hash : hashes)
        tags.AddTagHash(hash);
    return tags;
}

TEST(NetworkRegistryIndex, WidthIsTheNumberOfBinaryDigitsOfTheCount)
{
    // The width comes from the count, not from the highest index. Four entries have indices 0 to
    // 3, which would fit in 2 bits, but 4 is 100 in binary and so takes 3. Both ends must use the
    // same rule, or every field after an index is read from the wrong bit.
    const std::pair<size_t, int32_t> rows[] = {{0, 0}, {1, 1}, {2, 2}, {4, 3}, {5, 3},
                                               {7, 3}, {8, 4}, {200, 8}, {256, 9}};
    for (const auto& [count, bits] : rows)
        EXPECT_EQ(NetworkRegistryIndex::BitsFor(count), bits) << count;
}

TEST(NetworkComponentRegistry, TheGamesFiveTypesInAscendingIdOrder)
{
    systemlibtest::MainLogCapture log;
    NetworkComponentRegistry registry;
    // The ids go in unsorted and with kNetworkID twice; the five sorted entries expected below
    // show that numbering depends on neither.
    for (uint32_t id : {kPhysicsID, kNetworkID, kAnimStateID, kModelComponentID, kHitBoxID, kNetworkID})
        registry.AddComponentID(id);
    registry.Finalize();
    // A second call with nothing added changes nothing and logs nothing, which the comparison with
    // a one-line log below confirms.
    registry.Finalize();
    EXPECT_EQ(registry.GetComponentIDs(),
              (std::vector<uint32_t>{kAnimStateID, kHitBoxID, kModelComponentID, kNetworkID, kPhysicsID}));
    EXPECT_EQ(registry.GetBits(), 3);
    // A fixed value rather than a comparison of two registries, so a change to the checksum's
    // calculation or to the order it runs in fails here even if it is consistent within one build.
    EXPECT_EQ(registry.GetCRC(), 0x38C427DCu);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"NetworkComponentRegistry: Registered 5 components. NrBits "
                                                    "required per component type: 3. CRC=38C427DC"});

    // A type added once numbering is done is refused; one already there changes nothing.
    const unsigned checks = zarn::GetNetAssertCount();
    registry.AddComponentID(kNetworkID);
    EXPECT_EQ(zarn::GetNetAssertCount(), checks);
    registry.AddComponentID(0x12345678u);
    EXPECT_EQ(zarn::GetNetAssertCount(), checks + 1);
    EXPECT_EQ(registry.GetComponentIDs().size(), 5u);

    // Each registered type travels as its index; the indices 5 to 7 of the width name nothing.
    const std::vector<uint8_t> bytes = nettest::BytesOf(
        [&](zarn::BitStreamWriter& w)
        {
            for (uint32_t id : registry.GetComponentIDs())
                registry.WriteComponentID(w, id);
        });
    // The indices are packed from the top bit down: 000 001 010 011 100 is 15 bits, and one zero
    // bit fills the second byte, giving 00000101 00111000.
    EXPECT_EQ(nettest::Hex(bytes), "05 38") << "0 1 2 3 4 in 3 bits each";
    EXPECT_TRUE(nettest::Read(bytes,
                              [&](zarn::BitStreamReader& r)
                              {
                                  for (uint32_t expected : registry.GetComponentIDs())
                                  {
                                      uint32_t id = 0;
                                      if (!registry.ReadComponentID(r, id) || id != expected)
                                          return false;
                                  }
                                  return true;
                              }));
    // The shift puts the index in the top three bits, where the reader starts: 5 becomes 0xA0. The
    // id keeps its 99, so a refused read leaves the caller's value untouched.
    for (uint8_t index : {5, 6, 7})
    {
        uint32_t id = 99;
        EXPECT_FALSE(nettest::Read({uint8_t(index << 5)},
                                   [&](zarn::BitStreamReader& r) { return registry.ReadComponentID(r, id); }));
        EXPECT_EQ(id, 99u);
    }
    EXPECT_EQ(zarn::GetNetAssertCount(), checks + 1) << "an unknown index from a peer is no failed check";
    EXPECT_EQ(log.Lines().size(), 1u) << "and no message";
    uint32_t id = 0;
    // Running out of bits is treated differently from an unknown index: it also returns false, but
    // it writes a log line.
    EXPECT_FALSE(nettest::Read({}, [&](zarn::BitStreamReader& r) { return registry.ReadComponentID(r, id); }));
    EXPECT_EQ(log.Lines().back(), "Error reading network component ID.");
}

TEST(NetworkComponentRegistry, MisuseIsAFailedCheckAndAnEmptyRegistryReadsNothing)
{
    NetworkComponentRegistry registry;
    registry.AddComponentID(kNetworkID);
    unsigned checks = zarn::GetNetAssertCount();
    uint32_t id = 0;
    const std::vector<uint8_t> bytes = nettest::BytesOf([&](zarn::BitStreamWriter& w)
                                                        { registry.WriteComponentID(w, kNetworkID); });
    EXPECT_TRUE(bytes.empty()) << "nothing is written before numbering";
    // The zero byte holds enough bits for an index, so the refusal comes from the missing
    // numbering and not from a short stream. With the write above, that makes the two failed
    // checks counted next.
    EXPECT_FALSE(nettest::Read({0}, [&](zarn::BitStreamReader& r) { return registry.ReadComponentID(r, id); }));
    EXPECT_EQ(zarn::GetNetAssertCount(), checks + 2);
    registry.Finalize();
    // kPhysicsID was never added. Writing it counts a failed check and leaves the stream empty, so
    // the sender must not expect a placeholder in its place.
    EXPECT_TRUE(
        nettest::BytesOf([&](zarn::BitStreamWriter& w) { registry.WriteComponentID(w, kPhysicsID); }).empty());
    EXPECT_EQ(zarn::GetNetAssertCount(), checks + 3);

    NetworkComponentRegistry empty;
    empty.Finalize();
    EXPECT_EQ(empty.GetBits(), 0);
    checks = zarn::GetNetAssertCount();
    // A registry numbered with no entries has a width of 0 bits. The read must still fail,
    // although it needs no bits and the stream has some, because there is no entry 0 to return.
    EXPECT_FALSE(nettest::Read({0xFF}, [&](zarn::BitStreamReader& r) { return empty.ReadComponentID(r, id); }));
    EXPECT_EQ(zarn::GetNetAssertCount(), checks);
}

TEST(NetworkTagRegistry, TheSameNamesInAnyOrderGiveTheSameNumbers)
{
    // The names must start in ascending order: std::next_permutation returns false once it wraps
    // round to the sorted order, so a later starting point would skip some of the six orders.
    std::vector<std::string> names = {"enemy", "player", "wet"};
    do
    {
        NetworkTagRegistry registry;
        for (const std::string& name : names)
            registry.AddTagName(name.c_str());
        // A name added twice is counted once; three names still need 2 bits.
        registry.AddTagName(names[0].c_str());
        registry.Finalize();
        EXPECT_EQ(registry.GetBits(), 2);
        EXPECT_EQ(registry.GetCRC(), 0xAD115822u);
        EXPECT_EQ(registry.GetIndexNames(), (std::vector<std::string>{"enemy", "player", "wet"}));
    } while (std::next_permutation(names.begin(), names.end()));

    systemlibtest::MainLogCapture log;
    NetworkTagRegistry registry;
    registry.AddTagName("wet");
    registry.Finalize();
    // Unlike the component registry, this one takes a new name after Finalize. The next Finalize
    // moves "wet" from index 0 to 1, so an index kept from before it would name another tag.
    registry.AddTagName("burning");
    registry.Finalize();
    EXPECT_EQ(registry.GetIndexNames(), (std::vector<std::string>{"burning", "wet"})) << "numbered again from 0";
    EXPECT_EQ(log.Lines().back(),
              "NetworkTagRegistry: Registered 2 tags. NrBits required per tag: 2. CRC=" + CrcText(registry.GetCRC()));

    // Letter case makes two names but one hash.
    const unsigned checks = zarn::GetNetAssertCount();
    // The count is compared after Finalize, so the test does not settle which of the two calls
    // reports the clash.
    registry.AddTagName("WET");
    registry.Finalize();
    EXPECT_EQ(zarn::GetNetAssertCount(), checks + 1);
}

TEST(NetworkTagRegistry, ATagSetSendsRegisteredTagsAsIndicesAndAtMostFifteenOfEach)
{
    NetworkTagRegistry registry;
    std::vector<uint32_t> registered;
    for (int i = 0; i < 20; ++i)
    {
        const std::string name = "tag" + std::to_string(i);
        registry.AddTagName(name.c_str());
        // The hash must be the one the registry derives from the same name. Otherwise the tag
        // would count as unregistered and cost 32 bits instead of 5, and the sizes below would not
        // match.
        registered.push_back(HashedString(name.c_str()).GetHash());
    }
    registry.Finalize();
    ASSERT_EQ(registry.GetBits(), 5);

    // The size of the saved set in bits, and the number of tags left after loading it. A set is
    // saved as a 4-bit count and that many indices, then a 4-bit count and that many 32-bit hashes
    // of unregistered tags.
    struct Row
    {
        std::vector<uint32_t> hashes;
        size_t bits;
        size_t loaded;
    };
    // Twenty registered tags and two unknown ones. The 4-bit count stops at 15, and the five
    // registered tags beyond it are dropped rather than sent as hashes: 4 + 75 + 4 + 64 = 147
    // bits, and 17 of 22 tags arrive.
    std::vector<uint32_t> many = registered;
    many.push_back(0xABCDEF01u);
    many.push_back(0x12345678u);
    std::vector<uint32_t> unknown;
    for (uint32_t i = 0; i < 17; ++i)
        unknown.push_back(1000 + i);
    const Row rows[] = {
        {{}, 8, 0},
        {many, 4 + 15 * 5 + 4 + 2 * 32, 17},
        {unknown, 4 + 4 + 15 * 32, 15},
        {{registered[3], 0x77u, registered[0]}, 4 + 2 * 5 + 4 + 32, 3},
    };
    for (const Row& row : rows)
    {
        cTagSet tags;
        for (uint32_t hash : row.hashes)
            tags.AddTagHash(hash);
        const nettest::Written written = nettest::Write([&](zarn::BitStreamWriter& w) { registry.SaveTags(tags, w); });
        EXPECT_EQ(written.bits, row.bits) << row.hashes.size();
        // The target starts with a tag that no row holds, so the checks below also show that
        // loading replaces the old contents instead of adding to them.
        cTagSet loaded = TagsOf({0x99u});
        EXPECT_TRUE(nettest::Read(written.bytes, [&](zarn::BitStreamReader& r) { return registry.LoadTags(loaded, r); }));
        EXPECT_EQ(loaded.GetHashes().size(), row.loaded);
        for (uint32_t hash : loaded.GetHashes())
            EXPECT_NE(std::find(row.hashes.begin(), row.hashes.end(), hash), row.hashes.end());
    }
    EXPECT_EQ(nettest::HexOf([&](zarn::BitStreamWriter& w) { registry.SaveTags(cTagSet(), w); }), "00");
}

TEST(NetworkTagRegistry, AShortOrUnknownTagSetIsLoggedByItsField)
{
    auto logger = std::make_shared<nettest::RecordingNetLogger>();
    NetworkTagRegistry registry(logger);
    registry.AddTagName("a");
    registry.AddTagName("b");
    registry.AddTagName("c");
    registry.Finalize();
    NetworkTagRegistry empty(logger);
    empty.Finalize();
    const std::string prefix = "source\\networklib\\NetworkTagRegistry, ";
    const unsigned checks = zarn::GetNetAssertCount();
    // Bits are read from the top of the byte, and three tags make an index 2 bits wide. So 0x30 is
    // 0011 00 00: a count of three, two indices, and nothing left for the third. The bytes 0x01
    // 0x00 give no indices, one hash, and 8 of its 32 bits.
    struct Row
    {
        std::vector<uint8_t> bytes;
        const NetworkTagRegistry* registry;
        std::string line;
    };
    const Row rows[] = {
        {{}, &registry, "117: nr"},
        {{0x30}, &registry, "121: idx"},        // three indices, the bits run out at the third
        {{0x1C}, &registry, "121: idx"},        // index 3 of three tags
        {{0x10}, &empty, "121: idx"},           // an index into no tags
        {{0x10}, &registry, "126: nr"},         // index 0, then half a second count
        {{0x01, 0x00}, &registry, "130: hash"}, // a hash cut short
    };
    for (const Row& row : rows)
    {
        // Both registries write to this one logger, so it is emptied for each row; the comparison
        // then proves that a failed load logs exactly one line and stops at the first bad field.
        logger->lines.clear();
        cTagSet tags;
        EXPECT_FALSE(nettest::Read(row.bytes, [&](zarn::BitStreamReader& r) { return row.registry->LoadTags(tags, r); }))
            << row.line;
        EXPECT_EQ(logger->lines, std::vector<std::string>{prefix + row.line + " OnLoad Error"});
    }
    // Malformed bytes are an expected input: they make the load fail, but do not count as failed
    // checks.
    EXPECT_EQ(zarn::GetNetAssertCount(), checks);
}

TEST(NetworkStringRegistry, TheSameStringsInAnyOrderGiveTheSameIndicesAndChecksum)
{
    NetworkStringRegistry first(StringRegistryType::PlayerData);
    NetworkStringRegistry second(StringRegistryType::PlayerData);
    for (const char* text : {"torch", "axe", "bow", "axe"})
        first.AddString(text);
    for (const char* text : {"bow", "torch", "axe"})
        second.AddString(text);
    EXPECT_EQ(first.FindString("axe"), -1) << "nothing is numbered before Finalize";
    first.Finalize();
    second.Finalize();
    EXPECT_EQ(first.GetCRC(), second.GetCRC());
    EXPECT_EQ(first.GetBits(), 2);
    for (const char* text : {"axe", "bow", "torch"})
        EXPECT_EQ(first.FindString(text), second.FindString(text)) << text;
    EXPECT_EQ(first.FindString("axe"), 0);
    EXPECT_EQ(first.FindString("torch"), 2);
    // Unlike tags, which clash when only their letter case differs, strings are looked up by exact
    // case.
    EXPECT_EQ(first.FindString("Torch"), -1);
    EXPECT_STREQ(first.GetString(1), "bow");
    // Index 3 is one past the last entry. The 2-bit width can carry it, so a caller must be ready
    // for null.
    EXPECT_EQ(first.GetString(3), nullptr);

    NetworkStringRegistry other(StringRegistryType::PlayerData);
    other.AddString("axe");
    other.Finalize();
    EXPECT_NE(other.GetCRC(), first.GetCRC());
}

TEST(NetworkStringRegistry, DumpStringsLogsEachWithTheRunningChecksum)
{
    systemlibtest::MainLogCapture log;
    const char* argv[] = {"quorlan", "--dumpstrings"};
    // The options are global and must be set before Finalize, which is what writes the dump.
    zarninternal::SetLaunchOptions(2, argv);
    NetworkStringRegistry registry(StringRegistryType::WorldData);
    registry.AddString("b");
    registry.AddString("a");
    registry.Finalize();
    // Cleared before the first ASSERT, which would leave the test on failure and keep the option
    // on for later tests.
    zarninternal::ClearLaunchOptions();
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "******* Begin NetworkStringRegistry Strings *******");
    EXPECT_EQ(lines[1].substr(0, 7), "a (CRC=");
    EXPECT_EQ(lines[2].substr(0, 7), "b (CRC=");
    EXPECT_EQ(lines[3], "******* End NetworkStringRegistry Strings *******");
    EXPECT_EQ(lines[4], "NetworkStringRegistry WorldData (2): Registered 2 strings. NrBits required per string: 2. CRC=" +
                            CrcText(registry.GetCRC()));

    registry.Finalize();
    EXPECT_EQ(log.Lines().size(), 6u) << "without the option only the summary";
}

// Names match whatever their letter case, but only as a whole, so "Player" is not taken for
// PlayerData. Unknown and null names fall back to General, so that result does not prove the name
// was recognised.
TEST(NetworkStringRegistry, TypeNames)
{
    const std::pair<const char*, StringRegistryType> rows[] = {
        {"PlayerData", StringRegistryType::PlayerData}, {"worlddata", StringRegistryType::WorldData},
        {"General", StringRegistryType::General},      {"Player", StringRegistryType::General},
        {nullptr, StringRegistryType::General},
    };
    for (const auto& [name, type] : rows)
        EXPECT_EQ(StringRegistryTypeFromName(name), type) << (name != nullptr ? name : "null");
    EXPECT_STREQ(StringRegistryTypeToName(StringRegistryType::General), "General");
    EXPECT_STREQ(StringRegistryTypeToName(StringRegistryType::PlayerData), "PlayerData");
    EXPECT_STREQ(StringRegistryTypeToName(StringRegistryType::WorldData), "WorldData");
    EXPECT_STREQ(StringRegistryTypeToName(StringRegistryType::COUNT), "Unknown");
}

} // namespace
