/*
 * Gathers the game state for Discord and passes it on only when it has changed. The setters
 * compare, store and mark the state dirty; Update then composes one presence from the whole state,
 * however many setters ran since the last call, and lets the session run and append its events.
 */
#include "mureonline/discord_manager.h"

#include "mureonline/discord_session.h"
#include "systemlib/settings.h"

#include <cmath>
#include <cstdlib>

namespace
{

// Gives 0 when there are no settings, no such entry or no leading digits in it.
int64_t DiscordApplicationId()
{
    const char* value = gSettings != nullptr ? gSettings->GetDocument().GetValue("DISCORD", "application_id", nullptr)
                                             : nullptr;
    return value != nullptr ? std::strtoll(value, nullptr, 10) : 0;
}

} // namespace

// The logger is copied into mLogger before it is moved on to the session, which holds because
// mLogger is declared first.
DiscordManager::DiscordManager(std::shared_ptr<NetLogger> logger)
    : mLogger(logger), mSession(std::make_unique<DiscordSession>(std::move(logger), DiscordApplicationId(), STEAM_APP_ID))
{
}

DiscordManager::~DiscordManager() = default;

bool DiscordManager::IsEnabled() const
{
    return mSession && mSession->IsEnabled();
}

// A null id or secret counts as an empty one, so passing null again after an empty text changes
// nothing.
void DiscordManager::SetParty(bool inGame, int32_t playerCount, const char* partyId, const char* joinSecret)
{
    const std::string party = partyId != nullptr ? partyId : "";
    const std::string secret = joinSecret != nullptr ? joinSecret : "";
    if (inGame == mState.inGame && playerCount == mState.playerCount && party == mState.partyId &&
        secret == mState.joinSecret)
        return;
    mState.inGame = inGame;
    mState.playerCount = playerCount;
    mState.partyId = party;
    mState.joinSecret = secret;
    mDirty = true;
}

void DiscordManager::SetValue(int32_t& field, int32_t value)
{
    if (field == value)
        return;
    field = value;
    mDirty = true;
}

void DiscordManager::SetSharingType(int32_t type)
{
    SetValue(mState.sharingType, type);
}

void DiscordManager::SetFrenzyLevel(int32_t level)
{
    SetValue(mState.frenzyLevel, level);
}

void DiscordManager::SetLocation(int32_t location)
{
    SetValue(mState.location, location);
}

void DiscordManager::SetActivity(int32_t activity)
{
    SetValue(mState.activity, activity);
}

void DiscordManager::SetProgress(float progress)
{
    if (progress == mState.progress && !std::isnan(progress))
        return;
    mState.progress = progress;
    mDirty = true;
}

void DiscordManager::Update(std::vector<DiscordEvent>& events)
{
    if (mDirty)
    {
        if (mSession)
            mSession->SetPresence(ComposeDiscordPresence(mState));
        mDirty = false;
    }
    // Runs after the presence is handed over, so the session already has the new one in this same
    // call.
    if (mSession)
        mSession->Update(events);
}
