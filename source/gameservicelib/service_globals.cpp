/*
 * Defines two global manager pointers, both null until something assigns them.
 */
#include "gameservicelib/account_manager.h"
#include "gameservicelib/twitch_manager.h"

cAccountManager* gAccountManager = nullptr;
cTwitchManager* gTwitchManager = nullptr;
