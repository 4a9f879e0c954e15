// The scripts' "Network" class: its methods and what they answer, the adder on "Entity", the boolean its
// history switch insists on, and a proxy whose component is gone.

#include "component_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace
{

using componenttest::ComponentTest;

// Drives a live simulation through Lua snippets and compares what they return, as text with values
// joined by '|', then looks at the same component from C++ through Manager().FindEntity(0). Lua
// globals such as e and n outlive the Run that sets them, so later snippets in a test build on
// earlier ones. Each test creates a single entity and relies on its GUID being 0.
class NetworkLuaTest : public ComponentTest
{
protected:
    void Tick() { mSimulation->Update(cSimulation::kTickSeconds, true, true); }
};

// A method added to the class needs a name here, and the literal counts 17 and 16 in the tests
// below change with it.
const char* const kNetworkMethods[] = {
    "GetClientName",     "GetUserID",          "IsServerAdmin",         "IsLocal",
    "IsNetworked",       "IsMinimal",          "GetEntityID",           "GetPlayerID",
    "GetLuaStateSize",   "GetDeserializeCounter", "SetTypeHostAuth",     "SetTypeClientAuth",
    "SetTypeSharedHostSpawn", "SetTypeSharedAnySpawn", "SetMinimalNetworking", "FlushAllHistory",
    "SetSerializeHistory",
};

TEST_F(NetworkLuaTest, TheClassAndWhatANewComponentAnswers)
{
    std::string methods;
    for (const char* name : kNetworkMethods)
        methods += std::string(methods.empty() ? "" : " ") + name;
    // The count catches a bound method that the list lacks, and the loop below catches a listed
    // one that is not bound; together they pin the exact set. The two nils show that scripts can
    // neither call Network.new nor call the class itself.
    EXPECT_EQ(Run("local names = {} for name, f in pairs(Network) do "
                  "if type(f) == 'function' then names[#names + 1] = name end end "
                  "table.sort(names) return #names, Network.new, getmetatable(Network) and getmetatable(Network).__call"),
              "17|nil|nil");
    for (const char* name : kNetworkMethods)
        EXPECT_EQ(Run(std::string("return type(Network.") + name + ")"), "function") << name;

    Run("e = TheSim:CreateEntity() n = e:AddNetwork()");
    EXPECT_THAT(Run("return tostring(n)"), testing::MatchesRegex("Network \\(0x[0-9a-f]+\\)"));
    // The last row changes n, so the rows that read a new component's defaults have to stay ahead
    // of it.
    ExpectResults({
        {"return n:IsServerAdmin(), n:IsLocal(), n:IsNetworked(), n:IsMinimal()", "true|true|false|false"},
        {"return n:GetEntityID(), n:GetPlayerID(), n:GetLuaStateSize(), n:GetDeserializeCounter()", "0|255|0|0"},
        // Without a Steam client or an account manager.
        {"return n:GetClientName(), n:GetUserID()", "Unknown|"},
        {"n:SetTypeClientAuth() n:SetMinimalNetworking() return n:IsNetworked(), n:IsMinimal()", "true|true"},
    });

    cNetworkComponent* network = Manager().FindEntity(0)->GetNetworkComponent();
    ASSERT_NE(network, nullptr);
    network->SetEntityID(EntityID(3, 0xFFFF));
    network->SetPlayerID(2);
    // The script gets both halves of the id packed in one number: 3 * 65536 + 65535 = 262143.
    EXPECT_EQ(Run("return n:GetEntityID(), n:GetPlayerID()"), "262143|2");
}

TEST_F(NetworkLuaTest, ScriptsChooseHowTheirEntityReplicates)
{
    Run("e = TheSim:CreateEntity() n = e:AddNetwork() n:SetTypeSharedAnySpawn()");
    // 1 counts as true in Lua, yet the switch refuses it, and Run hands back the error's text.
    EXPECT_THAT(Run("n:SetSerializeHistory(1)"), testing::HasSubstr("Expected boolean"));
    Run("n:SetSerializeHistory(true)");
    cNetworkComponent* network = Manager().FindEntity(0)->GetNetworkComponent();
    EXPECT_TRUE(network->GetSerializeHistory());

    // The scripts' own bytes: 3 bits, a 4-letter text (a clear bit, its kind, its length and letters), a bit.
    EXPECT_EQ(Run("e:StartSerialization() e:SerializeUInt(5, 3) e:SerializeString('hero') e:SerializeBoolean(true) "
                  "e:EndSerialization() return n:GetLuaStateSize()"),
              "6");

    // A type is chosen once; minimal networking is for entities whose owner never changes.
    zarntest::ClearCapturedLog();
    EXPECT_EQ(Run("n:SetTypeHostAuth() n:SetMinimalNetworking() return n:IsMinimal(), n:IsNetworked()"), "false|true");
    EXPECT_EQ(network->GetNetworkType(), zarn::NetworkType::SharedAnySpawn);
    // One for each of the two refused calls, which log and let the script run on to its return.
    EXPECT_EQ(luatest::CountLogged("Assert Failed: source/game/components/network_component"), 2u);
    // select('#') counts values, so 0 means nothing was returned; a returned nil would give 1.
    EXPECT_EQ(Run("n:FlushAllHistory() return select('#', n:FlushAllHistory())"), "0");
}

TEST_F(NetworkLuaTest, AnEarlierProxyAndAProxyOfAGoneComponent)
{
    Run("e = TheSim:CreateEntity() first = e:AddNetwork() second = e:AddNetwork() "
        "second:SetTypeClientAuth()");
    cEntity* entity = Manager().FindEntity(0);
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(Run("return rawequal(Ents[e:GetGUID()].Network, second), rawequal(first, second)"), "true|false");
    EXPECT_EQ(Run("return second:IsNetworked()"), "true") << "one component for both";

    Run("e:Retire()");
    // The component goes only with a simulation update after Retire, so this must precede the
    // stale calls.
    Tick();
    zarntest::ClearCapturedLog();
    EXPECT_EQ(Run("return first:IsServerAdmin(), second:IsServerAdmin()"), "true|true");
    for (const char* name : kNetworkMethods)
    {
        if (std::string(name) == "IsServerAdmin")
            continue;
        // A valid boolean keeps the argument check from answering in place of the stale check.
        const std::string call = std::string(name) == "SetSerializeHistory" ? "(true)" : "()";
        EXPECT_EQ(Run(std::string("return select('#', second:") + name + call + ")"), "0") << name;
        EXPECT_EQ(Run(std::string("return select('#', first:") + name + call + ")"), "0") << name;
    }
    // 17 methods less IsServerAdmin, through two proxies, make 32 reports, exactly one a call;
    // IsServerAdmin still answers true and adds none.
    EXPECT_EQ(luatest::CountLogged("Stale Component Reference: GUID 0, test:1"), 2u * 16u);
}

} // namespace
