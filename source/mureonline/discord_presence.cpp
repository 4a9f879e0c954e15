/*
 * Turns the game's numbers into the texts and image keys of the presence. It works from its
 * argument alone, so equal states compose equal presences and a caller can compare results to see
 * whether anything needs sending. Location picks the base texts, then activity, frenzy, progress
 * and sharing add to them.
 */
#include "mureonline/discord_presence.h"

#include <cstdio>

namespace
{

// Counts outside 1 to 4 leave the state line empty.
const char* StateText(int32_t players)
{
    switch (players)
    {
    case 1:
        return "Playing Solo";
    case 2:
        return "Looking for More";
    case 3:
        return "Needs 1 More";
    case 4:
        return "Full Group";
    default:
        return "";
    }
}

struct LocationTexts
{
    const char* details;
    const char* largeImage;
    const char* largeText;
};

LocationTexts TextsOf(int32_t location)
{
    switch (location)
    {
    case 1:
        return {"Great Quorlan Forest", "biome1", "Elder Barkmaw"};
    case 2:
        return {"Fallowmere Glade", "biome2", "Plumebrand"};
    case 3:
        return {"Sorrowmarsh Fen", "biome3", "Quizzelmorph"};
    case 4:
        return {"The Hollow Crypt", "biome4", "Swarm"};
    default:
        return {"In Camp", "camp", "In Camp"};
    }
}

} // namespace

DiscordPresence ComposeDiscordPresence(const DiscordGameState& game)
{
    DiscordPresence presence;
    // The remaining fields keep their defaults, so party id and join secret are not shown outside
    // a game.
    if (!game.inGame)
    {
        presence.largeImage = "logo";
        return presence;
    }
    presence.inGame = true;
    presence.state = StateText(game.playerCount);
    const LocationTexts texts = TextsOf(game.location);
    const bool frenzyKnown = game.frenzyLevel >= 0 && game.frenzyLevel <= 3;
    presence.details = texts.details;
    presence.largeImage = texts.largeImage;
    if (game.location != 0)
    {
        if (frenzyKnown)
            presence.details += " | Frenzy " + std::to_string(game.frenzyLevel);
        if (game.activity == 1)
            presence.largeImage += "_market";
        else if (game.activity == 2)
            presence.largeImage += "_shop";
    }
    // A known activity replaces the location's text, in camp as well.
    presence.largeText = game.activity == 1 ? "Checking the Market" : game.activity == 2 ? "Stocking Up" : texts.largeText;
    if (game.location == 0)
        presence.smallImage = "home";
    else
    {
        if (frenzyKnown)
            presence.smallImage = "frenzy" + std::to_string(game.frenzyLevel);
        // Rounds to the nearest whole percent, as int() cuts off the fraction: 0.756 becomes
        // 76.099 and shows 76, 0.752 becomes 75.699 and shows 75.
        float percent = game.progress * 100.0f + 0.499f;
        // Not a number shows as 0 as well.
        if (!(percent >= 0.0f))
            percent = 0.0f;
        // The cap precedes the conversion to int, so progress of 1.5 shows 100.
        if (percent > 100.01f)
            percent = 100.01f;
        char text[32];
        std::snprintf(text, sizeof(text), "Progress: %d%%", int(percent));
        presence.smallText = text;
    }
    // Type 0 leaves out size, id and secret altogether; type 1 makes the party private and other
    // values make it public.
    if (game.sharingType != 0)
    {
        if (game.playerCount > 0)
        {
            presence.partySize = game.playerCount;
            presence.partyMax = 4;
        }
        presence.partyId = game.partyId;
        presence.joinSecret = game.joinSecret;
        presence.privateParty = game.sharingType == 1;
    }
    return presence;
}
