#pragma once
// The rich presence the game shows in Discord, as composed from its state.

#include <cstdint>
#include <string>

struct DiscordPresence
{
    bool inGame = false;
    std::string state;
    std::string details;
    std::string partyId;
    std::string joinSecret;
    std::string largeImage;
    std::string largeText;
    std::string smallImage;
    std::string smallText;
    bool privateParty = false;
    int32_t partySize = 0;
    int32_t partyMax = 0;

    bool operator==(const DiscordPresence& other) const = default;
};

struct DiscordGameState
{
    bool inGame = false;
    int32_t playerCount = 0;
    int32_t location = 0;
    int32_t activity = 0;
    int32_t frenzyLevel = 0;
    float progress = 0.0f;
    std::string partyId;
    std::string joinSecret;
    int32_t sharingType = 1;
};

// Out of a game only the logo shows; in one, where the player is, how the run goes and the party.
DiscordPresence ComposeDiscordPresence(const DiscordGameState& game);
