// The progression records on their own: what travels (the unlock filter, the widths of levels), what a remote
// record refuses to write, how a script's save table loads, and that a peer's data cut short is refused with
// the name of the field and leaves the record as it was.

#include "networklib/ascension_level_manager.h"
#include "networklib/character_creator_data.h"
#include "networklib/heart_level_manager.h"
#include "networklib/network_serialization_helper.h"
#include "networklib/tests/net_test_support.h"
#include "networklib/unlock_manager.h"
#include "support/lua_run.h"
#include "support/recording_net_logger.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

using Categories = UnlockManager::Categories;

// Saving is not a pure read: OnSave clears the dirty flag, as the first test checks, so the record
// comes in by non-const reference. The filter pointer is handed on as it is, and a null one stands
// for a save without a filter.
std::vector<uint8_t> SavedUnlocks(UnlockManager& unlocks, const UnlockManager::Filter* filter)
{
    return nettest::BytesOf([&](zarn::BitStreamWriter& writer) { unlocks.OnSave(writer, nullptr, filter); });
}

// A state whose value from the chunk is handed to load inside a protected call, as a script's call would be:
// "ok" or the error text.
class RecordLuaTest : public ::testing::Test
{
protected:
    // Each test gets its own Lua state, so globals and stack leftovers cannot pass from one test
    // to the next.
    void SetUp() override
    {
        L = luaL_newstate();
        luaL_openlibs(L);
    }
    void TearDown() override { lua_close(L); }

    // The stack is built in call order: first the closure around load, then the value of the chunk
    // on top of it, so that lua_pcall finds a function with one argument. load itself is passed by
    // address, which holds because the call is over before LoadFrom returns.
    std::string LoadFrom(const std::string& chunk, const std::function<void(lua_State*)>& load)
    {
        // lua_pushlightuserdata takes a plain void pointer, so the const is cast away here; Thunk
        // puts it back before calling.
        lua_pushlightuserdata(L, const_cast<std::function<void(lua_State*)>*>(&load));
        lua_pushcclosure(L, &RecordLuaTest::Thunk, 1);
        // The text is an expression, not a statement, so "return " in front makes its value the
        // one result left on the stack. A chunk that does not compile or run gives its own error
        // text instead of reaching load.
        if (luaL_dostring(L, ("return " + chunk).c_str()) != LUA_OK)
            return lua_tostring(L, -1);
        // An error raised inside load unwinds to this call and leaves its message on the stack;
        // without the protected call Lua would panic and end the test program.
        const int status = lua_pcall(L, 1, 0, 0);
        // The message is copied into a std::string before the stack is cleared, since Lua may
        // collect the text once it is popped.
        std::string result = status == LUA_OK ? "ok" : lua_tostring(L, -1);
        lua_settop(L, 0);
        return result;
    }

    // Runs as a C function with its own stack frame, where the chunk's value is argument 1. That
    // is why the callers of LoadFrom pass index 1 to SetFromLua.
    static int Thunk(lua_State* state)
    {
        auto* load = static_cast<const std::function<void(lua_State*)>*>(lua_touserdata(state, lua_upvalueindex(1)));
        (*load)(state);
        return 0;
    }

    lua_State* L = nullptr;
};

TEST(UnlockManagerTest, OnlyTheFilteredCategoriesTravelAndTheFilterIsAlwaysWhole)
{
    UnlockManager local(false);
    local.SetIsUnlocked("REGION", "forest", true);
    local.SetIsUnlocked("REGION", "cave", true);
    local.SetIsUnlocked("QUEST", "first", true);
    // "FLAG" and "LOCATION" hold nothing in the local record and "QUEST", which does, is left out,
    // so one save shows both sides of the filter.
    const UnlockManager::Filter filter{"FLAG", "LOCATION", "REGION"};
    const std::vector<uint8_t> bytes = SavedUnlocks(local, &filter);
    // The save clears the flag although "QUEST" was held back: dirty means changed since the last
    // save, not that everything has been sent.
    EXPECT_FALSE(local.IsDirty());

    UnlockManager remote(true);
    auto logger = std::make_shared<zarntest::RecordingNetLogger>();
    ASSERT_TRUE(nettest::Read(bytes, [&](zarn::BitStreamReader& r) { return remote.OnLoad(r, logger, nullptr); }));
    // The two empty entries on the wire create no categories here, so the remote record keeps the
    // same rule as the local one: a category exists only while it has items.
    EXPECT_EQ(remote.GetCategories(), (Categories{{"REGION", {"cave", "forest"}}}));
    EXPECT_TRUE(remote.IsValid());
    EXPECT_FALSE(remote.IsDirty());

    // Three entries: "FLAG" and "LOCATION" with no items, then "REGION".
    nettest::Read(bytes,
                  [](zarn::BitStreamReader& r)
                  {
                      uint32_t count = 0;
                      EXPECT_TRUE(r.ReadUInt32(count, 8));
                      EXPECT_EQ(count, 3u);
                      return true;
                  });
}

TEST(UnlockManagerTest, LocalChangesKeepCategoriesNonEmptyAndMarkTheRecord)
{
    UnlockManager local(false);
    // Locking an item that was not unlocked adds no category, yet it still marks the record dirty
    // and valid.
    local.SetIsUnlocked("FLAG", "seen", false);
    EXPECT_TRUE(local.GetCategories().empty());
    EXPECT_TRUE(local.IsDirty());
    EXPECT_TRUE(local.IsValid());
    local.SetIsUnlocked("FLAG", "seen", true);
    // Removing the last item takes its category away too, so no empty "FLAG" is left behind.
    local.SetIsUnlocked("FLAG", "seen", false);
    EXPECT_TRUE(local.GetCategories().empty());
    local.SetIsUnlocked("FLAG", "a", true);
    local.SetIsUnlocked("POWER", "b", true);
    const std::string flag = "FLAG";
    // Given a name, Reset drops that category alone; "POWER" has to survive it.
    local.Reset(&flag);
    EXPECT_EQ(local.GetCategories(), (Categories{{"POWER", {"b"}}}));
}

TEST(ProgressionRecordsTest, ARemoteRecordWritesNothingAndTakesNoLocalChange)
{
    UnlockManager unlocks(true);
    unlocks.SetIsUnlocked("FLAG", "a", true);
    // Neither a setter nor MarkValid can make a remote record valid. In these tests it becomes
    // valid by a successful OnLoad.
    unlocks.MarkValid();
    EXPECT_TRUE(unlocks.GetCategories().empty());
    EXPECT_FALSE(unlocks.IsValid());
    const UnlockManager::Filter filter{"FLAG"};
    // No bytes at all is different from an empty record, which would still write its 8-bit count
    // of zero.
    EXPECT_TRUE(SavedUnlocks(unlocks, &filter).empty());
    EXPECT_TRUE(SavedUnlocks(unlocks, nullptr).empty());

    AscensionLevelManager ascension(true);
    ascension.SetAscensionLevelCompleted("town", "sword", 3);
    // -1 is the answer for a level that is not held, so the 3 was not stored. For hearts below,
    // the same answer is 0.
    EXPECT_EQ(ascension.GetCompletedAscensionLevel("town", "sword"), -1);
    HeartLevelManager hearts(true);
    hearts.SetHeartLevel("bog", 1, 2);
    EXPECT_EQ(hearts.GetHeartLevel("bog", 1), 0);
    CharacterCreatorData creator(true);
    const std::string part = "head";
    const std::string name = "horns";
    creator.SetBodyPart(&part, &name);
    // The setters change a remote copy here, but it never leaves the machine.
    EXPECT_EQ(*creator.GetBodyPart(&part), "horns");

    EXPECT_TRUE(nettest::BytesOf([&](zarn::BitStreamWriter& w) { ascension.OnSave(w, nullptr); }).empty());
    EXPECT_TRUE(nettest::BytesOf([&](zarn::BitStreamWriter& w) { hearts.OnSave(w, nullptr); }).empty());
    EXPECT_TRUE(nettest::BytesOf([&](zarn::BitStreamWriter& w) { creator.OnSave(w); }).empty());

    // A local record reads nothing from the network.
    UnlockManager local(false);
    auto logger = std::make_shared<zarntest::RecordingNetLogger>();
    // One zero byte is a complete form announcing no categories, so the refusal comes from the
    // record being local and not from the data.
    EXPECT_FALSE(nettest::Read({0x00}, [&](zarn::BitStreamReader& r) { return local.OnLoad(r, logger, nullptr); }));
    EXPECT_FALSE(local.IsValid());
}

TEST_F(RecordLuaTest, UnlocksLoadFromASaveTableCheckedWholeFirst)
{
    struct Case
    {
        // The table is a Lua expression. The result is looked for as a part of the returned text,
        // because Lua's messages carry more words around it.
        const char* table;
        const char* result;
        // The content expected after loading over a record that holds {"OLD", {"x"}}: either the
        // old content untouched or the new one in full, with no mixing of the two.
        Categories expected;
        // Whether the load makes a blank record valid. It has to be asked of a second record,
        // since the first is already valid through its local change.
        bool valid;
    };
    // In the first row b = false stores no item and the empty REGION no category, which leaves
    // {"FLAG", {"a"}}. The empty table counts as a load and wipes "OLD". In the last row the
    // number keys 7 and 8 become the strings "7" and "8".
    const Case cases[] = {
        {"{FLAG = {a = true, b = false}, REGION = {}}", "ok", {{"FLAG", {"a"}}}, true},
        {"{}", "ok", {}, true},
        // A category that is not a table leaves everything as it was.
        {"{FLAG = {a = true}, LOCATION = 5}", "ok", {{"OLD", {"x"}}}, false},
        {"5", "ok", {{"OLD", {"x"}}}, false},
        // An item that is not a boolean raises, with nothing changed, even after categories that were fine.
        {"{FLAG = {a = true}, POWER = {b = 1}}", "Expected boolean", {{"OLD", {"x"}}}, false},
        {"{[true] = {a = true}}", "must be a string or a number", {{"OLD", {"x"}}}, false},
        {"{[7] = {[8] = true}}", "ok", {{"7", {"8"}}}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.table);
        UnlockManager unlocks(false);
        // This item tells a load that replaced the content from one that changed nothing.
        unlocks.SetIsUnlocked("OLD", "x", true);
        // Sent already: only a change may make it dirty again, and a load is none.
        nettest::BytesOf([&](zarn::BitStreamWriter& w) { unlocks.OnSave(w, nullptr, nullptr); });
        const std::string result = LoadFrom(c.table, [&](lua_State* state) { unlocks.SetFromLua(state, 1); });
        EXPECT_NE(result.find(c.result), std::string::npos) << result;
        EXPECT_EQ(unlocks.GetCategories(), c.expected);
        EXPECT_TRUE(unlocks.IsValid());
        EXPECT_FALSE(unlocks.IsDirty());
        // A record that nothing was loaded into stays not valid.
        UnlockManager blank(false);
        // The returned text is not checked again; only the effect on validity matters for this
        // record.
        LoadFrom(c.table, [&](lua_State* state) { blank.SetFromLua(state, 1); });
        EXPECT_EQ(blank.IsValid(), c.valid);
    }
}

TEST(AscensionLevelManagerTest, LevelsRoundTripInFiveSignedBitsAndMissingOnesAnswerMinusOne)
{
    AscensionLevelManager local(false);
    local.SetAscensionLevelCompleted("town", "sword", 5);
    // The later call wins even when it is lower: 3 replaces 5, so the record keeps the last level
    // set and not the highest.
    local.SetAscensionLevelCompleted("town", "sword", 3);
    EXPECT_EQ(local.GetCompletedAscensionLevel("town", "sword"), 3);
    local.SetAscensionLevelCompleted("town", "bow", -1);
    // Five signed bits hold -16 to 15, so 15 is the highest level that travels unchanged, while 40
    // for "staff" lies beyond it.
    local.SetAscensionLevelCompleted("bog", "axe", 15);
    local.SetAscensionLevelCompleted("bog", "staff", 40);
    const std::vector<uint8_t> bytes = nettest::BytesOf([&](zarn::BitStreamWriter& w) { local.OnSave(w, nullptr); });
    AscensionLevelManager remote(true);
    auto logger = std::make_shared<zarntest::RecordingNetLogger>();
    ASSERT_TRUE(nettest::Read(bytes, [&](zarn::BitStreamReader& r) { return remote.OnLoad(r, logger, nullptr); }));
    EXPECT_EQ(remote.GetCompletedAscensionLevel("town", "bow"), -1);
    EXPECT_EQ(remote.GetCompletedAscensionLevel("town", "sword"), 3);
    EXPECT_EQ(remote.GetCompletedAscensionLevel("bog", "axe"), 15);
    // A level no 5-bit field holds travels as the nearest it does.
    EXPECT_EQ(remote.GetCompletedAscensionLevel("bog", "staff"), 15);
    // A known location without the weapon and an unknown location both give -1, the same answer as
    // a stored -1, as for "bow". The getter cannot tell them apart.
    EXPECT_EQ(remote.GetCompletedAscensionLevel("bog", "sword"), -1);
    EXPECT_EQ(remote.GetCompletedAscensionLevel("moor", "sword"), -1);
    // -1 on the wire: the pattern 11111 after the names.
    AscensionLevelManager single(false);
    // Empty names keep the form short enough to check bit by bit: 8 + 3 + 5 + 3 + 5 = 24 bits,
    // which is three whole bytes with no padding.
    single.SetAscensionLevelCompleted("", "", -1);
    EXPECT_EQ(nettest::Hex(nettest::BytesOf([&](zarn::BitStreamWriter& w) { single.OnSave(w, nullptr); })),
              // 00000001, an empty name (0 00), 00001, an empty name (0 00), 11111.
              "01 01 1F");
}

TEST(HeartLevelManagerTest, LevelsRoundTripAndMissingOnesAnswerZero)
{
    HeartLevelManager local(false);
    // Indices 0 to 3 are all that a 2-bit field can hold, and 15 is the most for the 4-bit level,
    // so this region is full in both ways. Each entry costs 2 + 4 = 6 bits.
    for (int32_t index = 0; index < 4; ++index)
        local.SetHeartLevel("bog", index, 15);
    local.SetHeartLevel("moor", 9, 4);
    // Write is used here because it also gives the exact number of bits, which a count of bytes
    // would round up.
    const nettest::Written written = nettest::Write([&](zarn::BitStreamWriter& w) { local.OnSave(w, nullptr); });
    HeartLevelManager remote(true);
    auto logger = std::make_shared<zarntest::RecordingNetLogger>();
    ASSERT_TRUE(
        nettest::Read(written.bytes, [&](zarn::BitStreamReader& r) { return remote.OnLoad(r, logger, nullptr); }));
    // "moor" arrives with no entries and is not kept, so the remote record has one region where
    // the wire had two.
    EXPECT_EQ(remote.GetRegions(), (HeartLevelManager::Regions{{"bog", {{0, 15}, {1, 15}, {2, 15}, {3, 15}}}}));
    EXPECT_EQ(remote.GetHeartLevel("bog", 3), 15);
    EXPECT_EQ(remote.GetHeartLevel("bog", 7), 0);
    EXPECT_EQ(remote.GetHeartLevel("fen", 0), 0);
    // The index 9 has no 2-bit field: it stays on this machine and "moor" travels with no entry.
    // 8 + "bog" + 4 + 4 x 6, and "moor" with 4 bits of count.
    const nettest::Written names = nettest::Write(
        [](zarn::BitStreamWriter& w)
        {
            NetworkSerializationHelper::SerializeStdString(w, "bog", nullptr, 48);
            NetworkSerializationHelper::SerializeStdString(w, "moor", nullptr, 48);
        });
    // Apart from the names this is 8 + 4 + 24 + 4 = 40 bits. Had index 9 been written in some
    // form, the sum would be larger.
    EXPECT_EQ(written.bits, 8 + names.bits + 4 + 4 * 6 + 4);
}

TEST_F(RecordLuaTest, LevelLoadsTruncateTowardZeroAndKeepIntegerKeys)
{
    AscensionLevelManager ascension(false);
    // Truncation takes -2.9 to -2, where rounding down would give -3. The empty "bog" leaves no
    // location behind.
    EXPECT_EQ(LoadFrom("{town = {sword = 2.9, bow = -2.9}, bog = {}}",
                       [&](lua_State* state) { ascension.SetFromLua(state, 1); }),
              "ok");
    EXPECT_EQ(ascension.GetLocations(), (AscensionLevelManager::Locations{{"town", {{"bow", -2}, {"sword", 2}}}}));
    EXPECT_TRUE(ascension.IsValid());
    EXPECT_FALSE(ascension.IsDirty());
    EXPECT_NE(LoadFrom("{town = {sword = 'high'}}", [&](lua_State* state) { ascension.SetFromLua(state, 1); })
                  .find("number expected"),
              std::string::npos);
    // The load that raised left the earlier level in place, so a bad value does not cost the
    // record what it held.
    EXPECT_EQ(ascension.GetCompletedAscensionLevel("town", "sword"), 2);

    HeartLevelManager hearts(false);
    // The key 1.7 is truncated like a level and becomes index 1, and 3.2 becomes level 3.
    EXPECT_EQ(LoadFrom("{bog = {[1.7] = 3.2, [0] = 2}}", [&](lua_State* state) { hearts.SetFromLua(state, 1); }), "ok");
    EXPECT_EQ(hearts.GetRegions(), (HeartLevelManager::Regions{{"bog", {{0, 2}, {1, 3}}}}));
    EXPECT_NE(LoadFrom("{bog = {a = 3}}", [&](lua_State* state) { hearts.SetFromLua(state, 1); })
                  .find("index must be a number"),
              std::string::npos);
    EXPECT_EQ(hearts.GetHeartLevel("bog", 1), 3);
    // The table is pushed on top of the stack and lua_setglobal pops it, which makes it reachable
    // from the script below by name.
    hearts.PushAllToLua(L);
    lua_setglobal(L, "hearts");
    // The script asks for the kind of key as well as the value: an index pushed as a float would
    // answer "float", and one pushed as a string would be found under '1'.
    EXPECT_EQ(zarntest::RunLua(L, "return math.type(next(hearts.bog)), hearts.bog[1], hearts.bog['1']"),
              "integer|3|nil");
}

TEST_F(RecordLuaTest, CharacterChoicesLoadWithoutRaisingAndWithholdValidityForWrongKinds)
{
    CharacterCreatorData creator(false);
    // The number 5 is accepted as a species and held as the text "5", and an empty group table is
    // no obstacle to validity.
    EXPECT_EQ(LoadFrom("{bodyparts = {head = 'horns'}, colorgroups = {}, species = 5}",
                       [&](lua_State* state) { creator.SetFromLua(state, 1); }),
              "ok");
    EXPECT_EQ(creator.GetBodyParts(), (CharacterCreatorData::Names{{"head", "horns"}}));
    EXPECT_EQ(creator.GetSpecies(), "5");
    // Unlike the loads of unlocks and levels, this load leaves the record dirty.
    EXPECT_TRUE(creator.IsDirty());
    EXPECT_TRUE(creator.IsValid());

    CharacterCreatorData other(false);
    const std::string group = "skin";
    const std::string tone = "moss";
    other.SetColorGroup(&group, &tone);
    // One record already holds a color and the other nothing. The first shows what a load of the
    // wrong kind leaves alone, the second that it does not make a record valid.
    CharacterCreatorData blank(false);
    for (CharacterCreatorData* data : {&other, &blank})
        EXPECT_EQ(LoadFrom("{bodyparts = {head = true}}", [&](lua_State* state) { data->SetFromLua(state, 1); }), "ok");
    // The name of the wrong kind is passed over without an error, and the color group, which the
    // table does not mention, keeps its value.
    EXPECT_TRUE(other.GetBodyParts().empty());
    EXPECT_EQ(*other.GetColorGroup(&group), "moss");
    EXPECT_FALSE(blank.IsValid());

    // Setting what is held changes no flag.
    nettest::BytesOf([&](zarn::BitStreamWriter& w) { creator.OnSave(w); });
    const std::string head = "head";
    const std::string horns = "horns";
    creator.SetBodyPart(&head, &horns);
    const std::string tail = "tail";
    // A null name for a part that is not held has nothing to change, so it must not mark the
    // record either.
    creator.SetBodyPart(&tail, nullptr);
    EXPECT_FALSE(creator.IsDirty());
    // A null key is answered with a null pointer, the same type the getter uses for a name, so
    // callers have to check before reading through it.
    EXPECT_EQ(creator.GetBodyPart(nullptr), nullptr);
}

TEST(CharacterCreatorDataTest, ChoicesRoundTripAndARepeatedKeyKeepsItsFirstName)
{
    // The form is written by hand because it needs the key "head" twice. The order is the one
    // OnLoad reads: counted body parts, counted color groups, then the species without a count.
    const std::vector<uint8_t> bytes = nettest::BytesOf(
        [](zarn::BitStreamWriter& w)
        {
            w.WriteUInt32(2, 5);
            for (const char* name : {"head", "horns", "head", "antlers"})
                NetworkSerializationHelper::SerializeStdString(w, name, nullptr, 48);
            w.WriteUInt32(1, 4);
            NetworkSerializationHelper::SerializeStdString(w, "skin", nullptr, 48);
            NetworkSerializationHelper::SerializeStdString(w, "moss", nullptr, 48);
            NetworkSerializationHelper::SerializeStdString(w, "toad", nullptr, 48);
        });
    CharacterCreatorData remote(true);
    auto logger = std::make_shared<zarntest::RecordingNetLogger>();
    ASSERT_TRUE(nettest::Read(bytes, [&](zarn::BitStreamReader& r) { return remote.OnLoad(r, logger); }));
    // "antlers" is dropped but must still be read from the stream; otherwise the color groups and
    // the species after it would start at the wrong bit.
    EXPECT_EQ(remote.GetBodyParts(), (CharacterCreatorData::Names{{"head", "horns"}}));
    EXPECT_EQ(remote.GetColorGroups(), (CharacterCreatorData::Names{{"skin", "moss"}}));
    EXPECT_EQ(remote.GetSpecies(), "toad");
    EXPECT_TRUE(remote.IsValid());
}

// Each record's whole form, cut to every shorter length, is refused with one of its own field names, and the
// remote record keeps what it held.
TEST(ProgressionRecordsTest, EveryCutFormIsRefusedWithItsFieldAndChangesNothing)
{
    struct Form
    {
        const char* name;
        std::vector<uint8_t> bytes;
        // The field names that a refusal of this form may give, as they stand in the log line.
        std::set<std::string> fields;
        // Reads into a remote record holding earlier data; true on success. Describe gives its content.
        std::function<bool(zarn::BitStreamReader&, const std::shared_ptr<NetLogger>&)> read;
        // A short summary to compare before and after a refused read: the number of outer entries,
        // and for the creator also the species, as in "1toad".
        std::function<std::string()> describe;
    };
    // The sources are local records because a remote one writes nothing, and the targets are
    // remote because a local one refuses to read.
    UnlockManager unlocksOut(false);
    unlocksOut.SetIsUnlocked("FLAG", "a", true);
    unlocksOut.SetIsUnlocked("FLAG", "bb", true);
    unlocksOut.SetIsUnlocked("REGION", "c", true);
    AscensionLevelManager ascensionOut(false);
    ascensionOut.SetAscensionLevelCompleted("town", "sword", 4);
    ascensionOut.SetAscensionLevelCompleted("town", "bow", -3);
    HeartLevelManager heartsOut(false);
    heartsOut.SetHeartLevel("bog", 2, 9);
    CharacterCreatorData creatorOut(false);
    const std::string head = "head", horns = "horns", skin = "skin", moss = "moss", toad = "toad";
    creatorOut.SetBodyPart(&head, &horns);
    creatorOut.SetColorGroup(&skin, &moss);
    creatorOut.SetSpecies(&toad);

    // The lambdas in forms hold these records by reference, so the records are declared first and
    // outlive the list.
    UnlockManager unlocksIn(true);
    AscensionLevelManager ascensionIn(true);
    HeartLevelManager heartsIn(true);
    CharacterCreatorData creatorIn(true);
    std::vector<Form> forms;
    forms.push_back({"unlocks", nettest::BytesOf([&](zarn::BitStreamWriter& w) { unlocksOut.OnSave(w, nullptr, nullptr); }),
                     {"nrcats", "categoryname", "nritems", "itemname"},
                     [&](zarn::BitStreamReader& r, const std::shared_ptr<NetLogger>& l) { return unlocksIn.OnLoad(r, l, nullptr); },
                     [&] { return std::to_string(unlocksIn.GetCategories().size()); }});
    forms.push_back({"ascension", nettest::BytesOf([&](zarn::BitStreamWriter& w) { ascensionOut.OnSave(w, nullptr); }),
                     {"nrlocs", "locname", "nrweapons", "weaponname", "level"},
                     [&](zarn::BitStreamReader& r, const std::shared_ptr<NetLogger>& l) { return ascensionIn.OnLoad(r, l, nullptr); },
                     [&] { return std::to_string(ascensionIn.GetLocations().size()); }});
    forms.push_back({"hearts", nettest::BytesOf([&](zarn::BitStreamWriter& w) { heartsOut.OnSave(w, nullptr); }),
                     {"nrregions", "regname", "nrindices", "index", "level"},
                     [&](zarn::BitStreamReader& r, const std::shared_ptr<NetLogger>& l) { return heartsIn.OnLoad(r, l, nullptr); },
                     [&] { return std::to_string(heartsIn.GetRegions().size()); }});
    forms.push_back({"creator", nettest::BytesOf([&](zarn::BitStreamWriter& w) { creatorOut.OnSave(w); }),
                     {"nrBodyParts", "bodypart", "name", "nrColorGroups", "colorgroup", "m_species"},
                     [&](zarn::BitStreamReader& r, const std::shared_ptr<NetLogger>& l) { return creatorIn.OnLoad(r, l); },
                     [&] { return std::to_string(creatorIn.GetBodyParts().size()) + creatorIn.GetSpecies(); }});
    for (Form& form : forms)
    {
        SCOPED_TRACE(form.name);
        auto logger = std::make_shared<zarntest::RecordingNetLogger>();
        // The whole form is read first. This fills the record with the data the cuts must not
        // disturb, and shows that a later refusal is due to the missing bytes.
        ASSERT_TRUE(nettest::Read(form.bytes, [&](zarn::BitStreamReader& r) { return form.read(r, logger); }));
        const std::string held = form.describe();
        std::set<std::string> seen;
        // Lengths run from nothing up to one byte short of the whole, so the cuts fall in counts,
        // in names and in levels.
        for (size_t length = 0; length < form.bytes.size(); ++length)
        {
            logger->lines.clear();
            const std::vector<uint8_t> cut(form.bytes.begin(), form.bytes.begin() + std::ptrdiff_t(length));
            EXPECT_FALSE(nettest::Read(cut, [&](zarn::BitStreamReader& r) { return form.read(r, logger); }));
            // Exactly one line per refusal: the field that failed is reported once. The check
            // stops the test, since the next statement reads the first line.
            ASSERT_EQ(logger->lines.size(), 1u) << length;
            const std::string& line = logger->lines[0];
            const size_t end = line.rfind(" OnLoad Error");
            ASSERT_NE(end, std::string::npos) << line;
            // The field is the word just before " OnLoad Error". With the space before "nrcats" at
            // 10, end is 17, so the text starts at 11 and is 17 - 10 - 1 = 6 characters long.
            const std::string field = line.substr(line.rfind(' ', end - 1) + 1, end - line.rfind(' ', end - 1) - 1);
            EXPECT_EQ(form.fields.count(field), 1u) << line;
            seen.insert(field);
            EXPECT_EQ(form.describe(), held);
        }
        // At least three different fields have to be named over all cuts, so a reader that blamed
        // every failure on its first count would not pass.
        EXPECT_GE(seen.size(), 3u);
    }
}

TEST(ProgressionRecordsTest, CountsBeyondTheBitsLeftAreRefusedBeforeAnyEntryIsRead)
{
    auto logger = std::make_shared<zarntest::RecordingNetLogger>();
    UnlockManager unlocks(true);
    // 255 categories announced in two bytes.
    EXPECT_FALSE(nettest::Read({0xFF, 0x00}, [&](zarn::BitStreamReader& r) { return unlocks.OnLoad(r, logger, nullptr); }));
    ASSERT_EQ(logger->lines.size(), 1u);
    EXPECT_NE(logger->lines[0].find(": nrcats OnLoad Error"), std::string::npos);
    // One category with 65535 items in four bytes.
    logger->lines.clear();
    // The form takes 8 + 3 + 16 = 27 bits, so four bytes, and only 5 padding bits follow the item
    // count.
    const std::vector<uint8_t> items = nettest::BytesOf(
        [](zarn::BitStreamWriter& w)
        {
            w.WriteUInt32(1, 8);
            NetworkSerializationHelper::SerializeStdString(w, "", nullptr, 48);
            // The largest number a 16-bit count can hold.
            w.WriteUInt32(65535, 16);
        });
    EXPECT_FALSE(nettest::Read(items, [&](zarn::BitStreamReader& r) { return unlocks.OnLoad(r, logger, nullptr); }));
    ASSERT_EQ(logger->lines.size(), 1u);
    // The inner count is checked against the remaining bits as the outer one is, so the error
    // names "nritems" and not "itemname".
    EXPECT_NE(logger->lines[0].find(": nritems OnLoad Error"), std::string::npos);
}

} // namespace
