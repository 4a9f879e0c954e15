#pragma once
// The matchmaking broker that the Steam clients of several processes share (the protocol:
// platform/steam/broker_protocol.h). It knows who is signed in and files, for each user, the address its
// datagrams come from, as the broker itself saw a datagram carrying the user's token arrive from there. It
// keeps the lobbies: their members, their data (which only the owner writes), their chat (each message
// stamped with the member who sent it) and invitations. One thread serves everything; a client that breaks
// the protocol or stops reading is dropped, and leaves its lobbies.

#include "platform/steam/broker_protocol.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace steam::broker
{

class Broker
{
public:
    // What a client may have waiting to be written before it counts as gone.
    static constexpr size_t kMaxPendingOutput = 4u << 20;
    static constexpr size_t kMaxPersonaLength = 128;
    // What one serve reads of one client at most: the rest waits for the next, so that a client writing without
    // pause neither keeps the broker from the others nor has all it wrote held in memory at once.
    static constexpr size_t kMaxReadPerServe = 16 * 1024;

    Broker() = default;
    ~Broker();
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    // Listens for clients and their datagrams on the address, both on the same port number; port 0 takes a
    // free one. False, with the reason, when it cannot.
    bool Open(const std::string& host, uint16_t port, std::string& error);
    uint16_t Port() const { return mPort; }

    // Serves what arrives within the time.
    void Serve(int timeoutMilliseconds);
    // Serves until the flag is set (it is looked at every 20 ms).
    void Run(const std::atomic<bool>& stop);

    // Clients signed in and registered.
    size_t RegisteredCount() const;
    size_t LobbyCount() const { return mLobbies.size(); }
    // Every value the broker has handed out that stands for a client's secret or a lobby's ID: the tokens
    // its members register their datagrams with, and the IDs of the lobbies made, in the order given. For
    // checks that none of them reaches a log; read them only while the broker does not serve.
    const std::vector<uint64_t>& IssuedTokens() const { return mIssuedTokens; }
    const std::vector<uint64_t>& CreatedLobbies() const { return mCreatedLobbies; }

    // Lobbies one user may be in at once.
    static constexpr size_t kMaxLobbiesPerUser = 8;

private:
    struct Member
    {
        int fd = -1;
        LineBuffer lines;
        std::string output;
        uint64_t user = 0;
        std::string persona;
        uint64_t token = 0;
        bool registered = false;
        uint32_t address = 0; // network order
        uint16_t port = 0;    // host order
        bool closing = false;
        // What "playing" said: the application and the friends named, sorted.
        uint32_t app = 0;
        std::vector<uint64_t> friends;
        // The lobbies entered, in the order they were entered.
        std::vector<uint64_t> entered;
    };

    void Accept();
    void ReadFrom(Member& member);
    void Handle(Member& member, const std::vector<std::string>& words);
    void ReadDatagrams();
    void Register(Member& member, uint32_t address, uint16_t port);
    void Queue(Member& member, const std::vector<std::string>& words);
    void Flush(Member& member);
    void Drop(size_t index);
    std::vector<std::string> PeerLine(const Member& member) const;

    struct Lobby
    {
        uint64_t id = 0;
        uint64_t owner = 0;
        int32_t type = 0;
        int32_t capacity = 0;
        bool joinable = true;
        std::map<std::string, std::string> data;
        // In the order they came.
        std::vector<uint64_t> members;
        uint32_t nextChat = 1;
    };
    void HandleLobby(Member& member, const std::vector<std::string>& words);
    Member* FindUser(uint64_t user);
    Lobby* FindLobby(const std::string& text);
    size_t LobbiesOf(uint64_t user) const;
    void SendLobby(Member& to, const Lobby& lobby);
    void Broadcast(const Lobby& lobby, const std::vector<std::string>& words);
    void BroadcastMembers(const Lobby& lobby);
    void Leave(uint64_t user, uint64_t lobby);
    // Friends' games: each of two registered members names the other.
    static bool Friends(const Member& a, const Member& b);
    void HandlePlaying(Member& member, const std::vector<std::string>& words);
    std::vector<std::string> GameLine(const Member& of) const;
    // The member's game told to each of its friends, after its lobbies changed.
    void ShareGame(uint64_t user);
    void Entered(Member& member, uint64_t lobby);

    int mListener = -1;
    int mDatagrams = -1;
    uint16_t mPort = 0;
    std::vector<std::unique_ptr<Member>> mMembers;
    std::map<uint64_t, Lobby> mLobbies;
    uint32_t mNextLobbyAccount = 1;
    std::vector<uint64_t> mIssuedTokens;
    std::vector<uint64_t> mCreatedLobbies;
};

} // namespace steam::broker
