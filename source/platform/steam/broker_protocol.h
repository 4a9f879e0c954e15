#pragma once
// What the Steam clients of several processes and their broker say to each other.
//
// Over TCP, lines of words: each word escaped so that it holds no space, line feed or byte outside printable
// ASCII ("%XX" for those and for '%' itself), words separated by one space, the line ended by a line feed.
// A line longer than kMaxLineLength ends the connection. The broker's port registry is what names the sender
// of a datagram: a client tells the broker its user id over TCP, is given a token, and sends the token from
// its datagram socket to the broker's datagram port; the address the broker sees that datagram come from is
// the one it files for the user and tells every other client. A datagram between clients carries no sender.
//
// Client to broker:  "hello <user> <persona>"
// Broker to client:  "token <hex>"  "refused <reason>"  "registered <address> <port>"
//                    "peer <user> <address> <port> <persona>"   a user whose datagrams come from there
//                    "gone <user>"                              that user left
//
// Lobbies, once registered (<call> is the client's own number for the answer; the broker never trusts a
// lobby, member or sender named by a client: a client acts as itself, and only the owner changes a lobby):
//   "lobby-create <call> <type> <capacity>"   answered "lobby-created <call> <result> <lobby>"
//   "lobby-join <call> <lobby>"               answered "lobby-entered <call> <lobby> <response>"
//   "lobby-leave <lobby>"   "lobby-set <lobby> <key> <value>"   "lobby-type <lobby> <type>"
//   "lobby-joinable <lobby> <0|1>"   "lobby-chat <lobby> <bytes>"   "lobby-invite <lobby> <user>"
//   "lobby-list <call>"                       answered "lobby-list <call> <lobby>..." (the public and
//                                             friends' lobbies with room that are joinable and not the asker's)
// Broker to every member, whenever it changes (and to a newcomer before its answer):
//   "lobby <lobby> <owner> <type> <capacity> <joinable>"   "lobby-data <lobby> <key> <value>"
//   "lobby-members <lobby> <owner> <member>..."   "lobby-chat <lobby> <sender> <chat id> <bytes>"
// and to an invited user: "invited <lobby> <sender>". A lobby the client left is "lobby-gone <lobby>".
//
// Friends' games, once registered: "playing <app> <friend>..." says which application the user plays and names
// its friends (it replaces what an earlier line said). Two users who name each other are friends; each is told
// the other's game whenever it changes, and at once when they become friends:
//   "friend-game <user> <app> <lobby>"   <lobby> the friends-only or public lobby the friend entered last and is
//                                        still in, 0 for none; <app> 0 once they are friends no more
// A friend who signs off is "gone <user>".
//
// Datagrams: a registration is kRegisterDatagram and the token's 8 bytes, low byte first; a message between
// clients is kMessageDatagram, the channel as an unsigned LEB128 number, then the message bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace steam::broker
{

constexpr size_t kMaxLineLength = 65536;
constexpr uint8_t kRegisterDatagram = 0xB1;
constexpr uint8_t kMessageDatagram = 0xD1;
constexpr size_t kRegisterDatagramLength = 9;
// The largest message one datagram carries between clients.
constexpr uint32_t kMaxMessageSize = 4096;
// Message header: kind byte and a channel of up to five LEB128 bytes.
constexpr size_t kMaxMessageHeader = 6;
// What a lobby holds at most: data keys and values (bytes), keys, and the bytes of one chat message.
constexpr size_t kMaxLobbyKeyLength = 255;
constexpr size_t kMaxLobbyValueLength = 8192;
constexpr size_t kMaxLobbyKeys = 64;
constexpr size_t kMaxChatLength = 4096;
constexpr int32_t kMaxLobbyCapacity = 250;
// The lobby types a search lists (Steam's friends-only and public), and the most lobbies one answer names.
constexpr int32_t kLobbyTypeFriendsOnly = 1;
constexpr int32_t kLobbyTypePublic = 2;
constexpr size_t kMaxListedLobbies = 50;
// The most friends one "playing" line may name; the rest are not read.
constexpr size_t kMaxFriends = 2000;
// Lobby enter responses.
constexpr uint32_t kEnterSuccess = 1;
constexpr uint32_t kEnterDoesNotExist = 2;
constexpr uint32_t kEnterNotAllowed = 3;
constexpr uint32_t kEnterFull = 4;
// The broker's address when none is given.
constexpr const char* kDefaultHost = "127.0.0.1";
constexpr uint16_t kDefaultPort = 27600;

std::string Escape(std::string_view word);
// False for a malformed escape; out then holds what came before it.
bool Unescape(std::string_view word, std::string& out);
// The words escaped, joined and ended by a line feed.
std::string MakeLine(const std::vector<std::string>& words);
// The words of a line without its line feed; false when one does not unescape.
bool SplitLine(std::string_view line, std::vector<std::string>& words);

// "host:port" with a dotted IPv4 address or "localhost"; false for anything else.
bool ParseAddress(std::string_view text, std::string& host, uint16_t& port);

// Collects bytes from a stream socket and hands out whole lines.
class LineBuffer
{
public:
    void Append(const char* bytes, size_t count);
    // The next whole line, without its line feed.
    bool Next(std::string& line);
    // A line grew past kMaxLineLength without ending: the peer breaks the protocol.
    bool Overflowed() const { return mOverflowed; }

private:
    std::string mBytes;
    size_t mStart = 0;
    bool mOverflowed = false;
};

// The datagram header of a message on the channel; its length (at most kMaxMessageHeader).
size_t WriteMessageHeader(uint8_t* out, uint32_t channel);
// The channel and where the message starts; false for a datagram that is no message.
bool ReadMessageHeader(const uint8_t* datagram, size_t length, uint32_t& channel, size_t& offset);

} // namespace steam::broker
