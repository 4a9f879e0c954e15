// The rest of the Entity class as scripts use it: tags, debug text, space conversions, flags, history, and
// the network side with and without a Network component.

#include "sim_entity_test_support.h"

#include "game/components/network_component.h"
#include "support/test_support.h"
#include "util/string_hash.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using simtest::RowCase;
using simtest::SimRowsTest;

// Runs each test against a started simulation holding one scripted entity, kept in the Lua global
// E with its GUID in G. Tests send Lua chunks through Run, which gives back the results as text
// joined by '|', and then reach the same entity from C++ through Entity("G"). Since E lives for
// the whole test, whatever one chunk sets is still there for the next.
class EntityClassTest : public SimRowsTest
{
protected:
    void SetUp() override
    {
        SimRowsTest::SetUp();
        // A fatal failure here makes googletest skip the test body, so no test works on a
        // simulation that did not start.
        ASSERT_TRUE(Start());
        // E and G are globals because a local would end with this chunk, and later Run calls need
        // both.
        Run("E = TheSim:CreateEntity() E:SetName('hero') G = E:GetGUID()");
    }

    // The pool and the update list come before the component: a type lacking either cannot be
    // attached, and GetOrCreateComponent would return null.
    cNetworkComponent* AddNetwork()
    {
        ComponentFactory& factory = Manager().GetComponentFactory();
        factory.RegisterPool<cNetworkComponent>(4);
        Manager().CreateUpdateList(cNetworkComponent::ComponentID());
        return Manager().GetOrCreateComponent<cNetworkComponent>(Entity("G"));
    }
};

// The rows share E and run in order. The tag 'red' added by the first row is what the second one
// finds, so moving a row can change its neighbours' results.
TEST_F(EntityClassTest, IdentityTagsAndFlags)
{
    // Counting with select('#', ...) tells a call that returns nothing from one that returns nil.
    // E has no transform here, so the space conversions give back the point they were given, as
    // floats even for integer arguments.
    const RowCase cases[] = {
        {"E:AddTag('Blue') E:AddTag('red') E:RemoveTag('BLUE') return E:HasTag('blue'), E:HasTag('Red')", "false|true"},
        {"E:RemoveTag('never') return E:HasTag('red')", "true"},
        {"E:SetClickable(false) E:SetSelected(true) return select('#', E:SetClickable(true))", "0"},
        {"return E:GetHistoryData()", "0|true"},
        {"E:Hide() return E:GetAnimStateData()", "0|false"},
        {"return E:LocalToWorldSpace(1, 2, 3)", "1.0|2.0|3.0"},
        {"return E:LocalToWorldSpaceIncParent(1, 2, 3)", "1.0|2.0|3.0"},
        {"return E:WorldToLocalSpace(-1, 0, 4)", "-1.0|0.0|4.0"},
        {"return select('#', E:GetWorldAABB()), select('#', E:GetUIWorldAABB())", "0|0"},
        {"return E:FrustumCheck(), E:RayTest(3, 4)", "false|false"},
    };
    for (const RowCase& row : cases)
        EXPECT_EQ(Run(row.script), row.expected) << row.script;
    // The third row turned clickable off and on again and selected on; these getters confirm from
    // C++ that the setters reached the entity.
    EXPECT_TRUE(Entity("G")->IsClickable());
    EXPECT_TRUE(Entity("G")->IsSelected());

    const char* errors[] = {"E:RemoveTag()", "E:SetClickable(1)", "E:SetSelected()", "E:LocalToWorldSpace(1, 2)",
                            "E:RayTest('x')"};
    for (const char* script : errors)
        EXPECT_NE(Run(script).find("error: "), std::string::npos) << script;
}

TEST_F(EntityClassTest, DebugStringNamesTheEntityItsTagsAndParent)
{
    // E was made in SetUp and has GUID 0, so P gets GUID 1, which is the number on the Parent
    // line. With no tags the space after "Tags:" remains.
    Run("P = TheSim:CreateEntity() E:SetParent(P) E:SetPrefabName('knight')");
    const std::string expected = "GUID:0 Name: hero Tags: \nPrefab: knight\nParent:1\n";
    EXPECT_EQ(Run("return E:GetDebugString()"), expected);
}

TEST_F(EntityClassTest, MoveToBackWithoutParentLogsItsError)
{
    zarntest::ClearCapturedLog();
    // The refusal is a log line and not a Lua error: the call returns normally with no values, and
    // the message names the entity.
    EXPECT_EQ(Run("return select('#', E:MoveToBack())"), "0");
    EXPECT_EQ(luatest::CountLogged("Error: MoveToBack cannot be called on an entity(hero) with no parent."), 1u);
}

TEST_F(EntityClassTest, RetiredEntityAnswersNothing)
{
    Run("E:Retire()");
    zarntest::ClearCapturedLog();
    // Four calls with no results add up to 0. SerializeInt on a live entity without a network
    // component would fail an assertion, so the absence of assertion failures shows that the stale
    // check comes first.
    EXPECT_EQ(Run("return select('#', E:GetDebugString()) + select('#', E:IsLocal()) + "
                  "select('#', E:SerializeInt(1, 2)) + select('#', E:RemoveTag('x'))"),
              "0");
    EXPECT_EQ(luatest::CountLogged("Stale Entity Reference"), 4u);
    EXPECT_EQ(luatest::CountLogged("Assert failure"), 0u);
}

TEST_F(EntityClassTest, WithoutNetworkComponentTheEntityIsLocalAndItsSerialisersAssert)
{
    // Without the component the queries still answer with fixed values, and the calls that begin,
    // end or mark serialisation pass quietly. GetPermanentFlags returns no value at all.
    const RowCase cases[] = {
        {"return E:IsNetworked(), E:IsLocal(), E:IsMinimal(), E:IsLocalOrMinimal()", "false|true|true|true"},
        {"return E:IsTransferable(), E:NeedsSerializing(), E:HasNewDeserializationData()", "false|false|false"},
        {"E:StartSerialization() E:AlignToByte() E:PushSerializationMarker('m') E:PopSerializationMarker() "
         "E:EndSerialization() E:StartDeserialization() E:EndDeserialization() E:TakeControl() "
         "E:PushControlToHost() E:SetPermanentFlags(3) return select('#', E:GetPermanentFlags())",
         "0"},
    };
    for (const RowCase& row : cases)
        EXPECT_EQ(Run(row.script), row.expected) << row.script;

    zarntest::ClearCapturedLog();
    const char* fieldMethods[] = {
        "E:SerializeDouble(1, 8, 0, 2)",  "E:DeserializeDouble(8, 0, 2)", "E:SerializeDoubleAs16Bit(1)",
        "E:DeserializeDoubleAs16Bit()",   "E:SerializeInt(1, 4)",         "E:DeserializeInt(4)",
        "E:SerializeUInt(1, 4)",          "E:DeserializeUInt(4)",         "E:Serialize7BitEncodedUInt(1)",
        "E:Deserialize7BitEncodedUInt()", "E:SerializeBoolean(true)",     "E:DeserializeBoolean()",
        "E:SerializeString('s')",         "E:DeserializeString()",        "E:SerializeEntityID(1)",
        "E:DeserializeEntityID()",        "E:SerializePlayerID(1)",       "E:DeserializePlayerID()",
        "E:SerializePosition(1, 2, 3)",   "E:DeserializePosition()",
    };
    for (const char* call : fieldMethods)
        EXPECT_EQ(Run(std::string("return select('#', ") + call + ")"), "0") << call;
    // One assertion failure per call is expected. Comparing with the array's own size keeps the
    // check right when a method is added to the list.
    EXPECT_EQ(luatest::CountLogged("Assert failure 'network != nullptr'"), std::size(fieldMethods));
}

TEST_F(EntityClassTest, FieldsRoundTripThroughTheNetworkComponent)
{
    // Registering and attaching may log, so the log is cleared after AddNetwork and before the
    // counts below.
    cNetworkComponent* network = AddNetwork();
    zarntest::ClearCapturedLog();
    ASSERT_NE(network, nullptr);
    network->SetTypeSharedAnySpawn();
    EXPECT_EQ(Run("return E:IsNetworked(), E:IsTransferable(), E:NeedsSerializing()"), "true|true|true");

    // 2^63 is a float in Lua, one past the largest signed integer; as 64 unsigned bits it equals
    // math.mininteger, so both read back as INT64_MIN. Player -1 comes back as nil, and the
    // position's missing y and non-numeric z come back as 0.
    Run("E:StartSerialization() E:SerializeInt(-3, 6) E:SerializeUInt(2^63, 64) E:SerializeUInt(math.mininteger, 64) "
        "E:SerializeBoolean(true) E:Serialize7BitEncodedUInt(300) E:SerializePlayerID(-1) E:SerializePlayerID(7) "
        "E:SerializeEntityID(0x123456) E:SerializeString('hello') E:SerializeDouble(0.5, 8, 0, 1) "
        "E:SerializeDoubleAs16Bit(1.5) E:SerializePosition({x = 1, z = 'no'}) E:EndSerialization()");
    // A value wider than its bits is the writer's to report; the report points at the script.
    EXPECT_EQ(luatest::CountLogged("INVALID WRITE"), 1u);
    EXPECT_EQ(luatest::CountLogged("test:1"), 1u);
    // What the owner wrote reaches this entity as another machine's update.
    std::vector<uint8_t> update;
    {
        // The inner scope ends the writer and its stream before the bytes are read.
        zarn::StdVectorStream out(update);
        zarn::BitStreamWriter writer(out);
        network->Serialize(writer);
    }
    // Turns the entity remote and feeds it the saved bytes. It is called twice, so it must leave
    // update unchanged.
    const auto receive = [&]
    {
        network->OnBecameRemote();
        const std::vector<uint8_t>& received = update;
        zarn::StdVectorStream in(received);
        zarn::BitStreamReader reader(in);
        return network->Deserialize(reader);
    };
    ASSERT_TRUE(receive());
    EXPECT_EQ(Run("return E:HasNewDeserializationData()"), "true");
    // The reads repeat the order and bit counts of the writes. Booleans and nil go through
    // tostring because table.concat raises on them. Two decimals absorb the rounding of eight
    // bits: 127/255 and 128/255 both print as 0.50. The last boolean is read after the final field
    // and gives nil.
    EXPECT_EQ(
        Run("E:StartDeserialization() local p "
            "local r = {E:DeserializeInt(6), E:DeserializeUInt(64), E:DeserializeUInt(64), "
            "tostring(E:DeserializeBoolean()), E:Deserialize7BitEncodedUInt(), tostring(E:DeserializePlayerID()), "
            "E:DeserializePlayerID(), E:DeserializeEntityID(), E:DeserializeString(), "
            "string.format('%.2f', E:DeserializeDouble(8, 0, 1)), E:DeserializeDoubleAs16Bit()} "
            "p = E:DeserializePosition() "
            "r[#r + 1] = string.format('%g,%g,%g', p.x, p.y, p.z) "
            "E:AlignToByte() r[#r + 1] = tostring(E:DeserializeBoolean()) E:EndDeserialization() "
            "return table.concat(r, ' ')"),
        "-3 " + std::to_string(int64_t(INT64_MIN)) + " " + std::to_string(int64_t(INT64_MIN)) +
            " true 300 nil 7 1193046 hello 0.50 1.5 1,0,0 nil");

    // Bad bit counts and ranges fail their assertions before anything is read or written.
    network->OnBecameLocal(true);
    zarntest::ClearCapturedLog();
    // The first call asks for zero bits and the second has its minimum 2 above its maximum 1.
    // Neither may leave anything in the Lua state.
    Run("E:StartSerialization() E:SerializeDouble(1, 0, 0, 1) E:SerializeDouble(1, 8, 2, 1) E:EndSerialization()");
    EXPECT_EQ(network->GetLuaState().size(), 0u);
    ASSERT_TRUE(receive());
    // Lua adjusts a call that is not last in an argument list to one value, so DeserializeInt adds
    // a nil, while the last call adds nothing: the count is 1.
    EXPECT_EQ(Run("E:StartDeserialization() return select('#', E:DeserializeInt(0), E:DeserializeDouble(4, 1, 1))"),
              "1");
    // One failure of each kind came from the writes above and one from these reads.
    EXPECT_EQ(luatest::CountLogged("Assert failure 'nrBits > 0'"), 2u);
    EXPECT_EQ(luatest::CountLogged("Assert failure 'minf < maxf'"), 2u);
}

} // namespace
