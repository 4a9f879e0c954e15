// The kick message and the stored banned list as bytes: what the host writes, and how a member or a later game
// reads what it is given, whatever that is.

#include "platform/steam/steam_client.h"
#include "zarn_net/lobby/banned_list.h"
#include "zarn_net/lobby/kick_message.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

// Bytes are built with the writers or by hand, given to the readers, and the results compared. Hex
// and Bytes let an expectation be spelled out next to the text it encodes. Most damaged inputs
// start from a well-formed message or list with one thing changed, so that a row shows which check
// answers it. The fixture starts Steam before each test and shuts it down afterwards.
const IPEndpoint kMember = IPEndpoint::FromSteamID(76561197960287931ull);

std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    for (const uint8_t byte : bytes)
    {
        char part[4];
        std::snprintf(part, sizeof(part), "%02X", byte);
        text += part;
    }
    return text;
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The left operand is taken by value, so the vector the caller passes stays as it was and the sum
// can be chained or returned.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class LobbyBytesTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(steam::Init()); }
    void TearDown() override { steam::Shutdown(); }
};

TEST_F(LobbyBytesTest, AKickMessageNamesItsRecipient)
{
    // The buffer starts with stale bytes: the expected text begins with 4D, so the writer has to
    // replace the content and not append to it.
    std::vector<uint8_t> message = {9, 9, 9};
    WriteKickMessage(kMember, message);
    // The tag "MURE" is followed by a kind byte of 00 and a length byte: "steamid:" is 8
    // characters and the number 17, together 25, which is 19 in hexadecimal.
    EXPECT_EQ(Hex(message), "4D55524500" "19" + Hex(Bytes("steamid:76561197960287931")));
    IPEndpoint recipient;
    EXPECT_EQ(ReadKickMessage(message.data(), message.size(), recipient), KickMessageRead::Kick);
    EXPECT_EQ(recipient, kMember);
}

TEST_F(LobbyBytesTest, WhatIsNoKickMessageIsToldApart)
{
    std::vector<uint8_t> kick;
    WriteKickMessage(kMember, kick);
    std::vector<uint8_t> otherKind = kick;
    // Index 4 is the kind byte, right after the four bytes of the tag.
    otherKind[4] = 1;
    // The length byte still promises 25 characters while only 22 are left.
    std::vector<uint8_t> cutRecipient(kick.begin(), kick.end() - 3);
    std::vector<uint8_t> longPadded = kick;
    longPadded.resize(400, 'x');
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        KickMessageRead read;
    } rows[] = {
        {"five bytes", Bytes("MURE") + std::vector<uint8_t>{0}, KickMessageRead::TooSmall},
        {"empty", {}, KickMessageRead::TooSmall},
        {"another tag", Bytes("MUSE") + std::vector<uint8_t>{0, 1, 'x'}, KickMessageRead::UnreadableHeader},
        {"the tag in the wrong order", Bytes("UMRE") + std::vector<uint8_t>{0, 1, 'x'},
         KickMessageRead::UnreadableHeader},
        {"another kind", otherKind, KickMessageRead::OtherKind},
        {"a recipient cut short", cutRecipient, KickMessageRead::UnreadableRecipient},
        {"a recipient that is no endpoint", Bytes("MURE") + std::vector<uint8_t>{0, 3, 'a', 'b', 'c'},
         KickMessageRead::UnreadableRecipient},
        {"trailing bytes past the 128 read", longPadded, KickMessageRead::Kick},
    };
    for (const auto& row : rows)
    {
        IPEndpoint recipient;
        EXPECT_EQ(ReadKickMessage(row.bytes.data(), row.bytes.size(), recipient), row.read) << row.name;
        if (row.read != KickMessageRead::Kick)
        {
            // A failed read has to leave the recipient empty, so that a caller cannot mistake it
            // for a member.
            EXPECT_TRUE(recipient.IsEmpty()) << row.name;
        }
    }
    // A recipient text running past the first 128 bytes is cut there: unreadable.
    std::vector<uint8_t> beyond = Bytes("MURE");
    beyond.push_back(0);
    beyond.push_back(127);
    // Tag, kind and length take 6 bytes, so the whole is 133 and only 122 of the 127 announced
    // characters lie within the first 128.
    beyond.resize(beyond.size() + 127, 'x');
    IPEndpoint recipient;
    EXPECT_EQ(ReadKickMessage(beyond.data(), beyond.size(), recipient), KickMessageRead::UnreadableRecipient);
}

TEST_F(LobbyBytesTest, TheStoredBannedList)
{
    const std::vector<BannedListEntry> list = {{kMember, "Bryn"}, {IPEndpoint::FromSteamID(5), ""}};
    std::vector<uint8_t> bytes;
    WriteBannedList(list, bytes);
    // The count is four bytes, lowest first. Each entry is then two texts with a length byte in
    // front, endpoint before name, and an empty name is a lone 00.
    EXPECT_EQ(Hex(bytes), "02000000" "19" + Hex(Bytes("steamid:76561197960287931")) + "04" + Hex(Bytes("Bryn")) +
                              "09" + Hex(Bytes("steamid:5")) + "00");
    // The old entry must be gone after the read: a size of 2 and not 3 shows that the list is
    // replaced.
    std::vector<BannedListEntry> read = {{IPEndpoint::FromSteamID(9), "old"}};
    ASSERT_TRUE(ReadBannedList(bytes.data(), bytes.size(), read));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].endpoint, kMember);
    EXPECT_EQ(read[0].name, "Bryn");
    EXPECT_EQ(read[1].endpoint, IPEndpoint::FromSteamID(5));
}

TEST_F(LobbyBytesTest, AStoredListIsReadEntryByEntryAndNeverTrustedForItsCount)
{
    std::vector<uint8_t> two;
    WriteBannedList({{kMember, "Bryn"}, {IPEndpoint::FromSteamID(5), "Cael"}}, two);
    std::vector<uint8_t> cut(two.begin(), two.end() - 2);
    std::vector<uint8_t> huge = two;
    // The count now reads 4294967295 while the bytes still hold two entries; both are kept, but
    // the list is reported as not whole.
    huge[0] = huge[1] = huge[2] = huge[3] = 0xFF;
    std::vector<uint8_t> badEndpoint;
    WriteBannedList({{kMember, "Bryn"}}, badEndpoint);
    // The count is raised by hand to cover the entry appended next. Its endpoint "abc" is dropped,
    // yet reading goes on to the end, so the list still counts as whole.
    badEndpoint[0] = 2;
    badEndpoint = badEndpoint + std::vector<uint8_t>{3, 'a', 'b', 'c', 1, 'x'};
    std::vector<uint8_t> overlongLength = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool whole;
        size_t entries;
    } rows[] = {
        {"cut in the second entry's name", cut, false, 1},
        {"a count of four thousand million", huge, false, 2},
        {"an endpoint that does not parse", badEndpoint, true, 1},
        {"a length of six groups", overlongLength, false, 0},
        {"shorter than the count", {5, 0, 0}, false, 0},
        {"no entries", {0, 0, 0, 0}, true, 0},
    };
    for (const auto& row : rows)
    {
        std::vector<BannedListEntry> read;
        EXPECT_EQ(ReadBannedList(row.bytes.data(), row.bytes.size(), read), row.whole) << row.name;
        EXPECT_EQ(read.size(), row.entries) << row.name;
        EXPECT_LE(read.capacity(), 2u) << row.name << ": nothing set aside for the count";
    }
}

} // namespace
