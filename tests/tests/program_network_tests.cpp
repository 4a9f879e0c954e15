// The replication pieces as the running client has them: the game's simulation numbers its networked
// component types at start-up, and a script reaches an entity's Network component through the class
// "Network" and writes its own state through the Entity class.

#include "program_run.h"

#include <gtest/gtest.h>

#include <string>

namespace programtest
{
namespace
{

TEST(ProgramNetworkTest, TheComponentTypesAreNumberedAndScriptsReachTheNetworkClass)
{
    ProgramFolder folder;
    folder.Write("data/scripts/main.lua", ScriptThatQuits(R"lua(
    local e = TheSim:CreateEntity()
    local n = e:AddNetwork()
    n:SetTypeClientAuth()
    n:SetSerializeHistory(true)
    e:StartSerialization() e:SerializeUInt(5, 3) e:SerializeString('hero') e:SerializeBoolean(true) e:EndSerialization()
    print(string.format('NETWORK %s %s %s %s %d %d %d', tostring(n), tostring(n:IsLocal()), tostring(n:IsNetworked()),
        tostring(n:IsServerAdmin()), n:GetEntityID(), n:GetPlayerID(), n:GetLuaStateSize()))
    local refused, message = pcall(n.SetSerializeHistory, n, 1)
    print('HISTORY ' .. tostring(refused) .. ' ' .. tostring(message))
    print('NAME ' .. type(n:GetClientName()))
    e:Retire())lua"));

    RunOptions options;
    options.environment["ZARN_STEAM_USER_ID"] = kSteamUser;
    options.terminateAfter = std::chrono::milliseconds(0);
    const zarntest::ProcessResult result = folder.Run(options);
    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("NETWORK Network (0x"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(") true true true 0 255 6"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("HISTORY false"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Expected boolean"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("NAME string"), std::string::npos) << result.output;
    const std::string log = folder.ReadClientLog();
    EXPECT_NE(log.find("NetworkComponentRegistry: Registered 5 components. NrBits required per component type: 3. "
                       "CRC=38C427DC"),
              std::string::npos)
        << log;
}

} // namespace
} // namespace programtest
