#pragma once
// One machine of a process test that plays through the network manager (a program taking the commands of
// peer/manager_peer_commands.h and printing "event <type>" for the events of its games): hosting a lobby and
// joining one; the room peer program over the test's own scripts.

#include "support/peer_process.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace nettest
{

class ManagerPeerMachine : public zarntest::PeerProcess
{
public:
    ManagerPeerMachine(const std::string& program, const std::vector<std::string>& args, const std::string& broker,
                       uint64_t user, std::map<std::string, std::string> environment = {})
        : PeerProcess(std::string(ZARN_BINARY_DIR) + "/test_programs/" + program, args, broker, user,
                      std::move(environment))
    {
    }
    // Hosts a friends game and answers its lobby's Steam id.
    uint64_t Host()
    {
        Say("start 0");
        EXPECT_TRUE(ExpectPrefix("event LobbyConnected")) << Output();
        const std::string line = Ask("lobby", "lobby ");
        return std::strtoull(line.c_str() + 6, nullptr, 10);
    }
    // Joins the lobby and waits until the host has taken this machine in.
    void Join(uint64_t lobby)
    {
        Say("start 1 " + std::to_string(lobby));
        EXPECT_TRUE(ExpectPrefix("event LobbyConnected")) << Output();
        EXPECT_TRUE(ExpectPrefix("event ClientAdded")) << Output();
    }
};

// The room peer program over a data folder whose scripts the test wrote; "lua <chunk>" runs a chunk there.
class RoomPeerMachine : public ManagerPeerMachine
{
public:
    RoomPeerMachine(const std::string& broker, uint64_t user, const std::string& data)
        : ManagerPeerMachine("zarn_room_peer", {"--data", data}, broker, user)
    {
    }
    // The chunk's results as the program prints them: "lua <results>".
    std::string Lua(const std::string& chunk) { return Ask("lua " + chunk, "lua "); }
    // Asks until the answer is the one expected, within the bound.
    bool LuaUntil(const std::string& chunk, const std::string& expected,
                  std::chrono::milliseconds bound = zarntest::PeerProcess::kBound)
    {
        return zarntest::WaitUntil([&] { return Lua(chunk) == "lua " + expected; }, bound);
    }
};

} // namespace nettest
