#pragma once
// The Steam client as the game reaches it. This build runs in standalone mode: one signed-in local user and
// no other machines, described by the environment of the process (read once, by Init):
//
//   ZARN_STEAM_INIT_FAIL=1      the client is not running: Init fails
//   ZARN_STEAM_USER_ID=<u64>    the signed-in user's 64-bit Steam id, decimal (default 76561197960287930);
//                               0 means the client runs but has no valid user
//   ZARN_STEAM_PERSONA=<text>   the user's persona name (default "Player")
//   ZARN_STEAM_LANGUAGE=<name>  the client's UI language name, e.g. "english", "latam" (default "english")
//   ZARN_STEAM_BETA=<name>      the installed beta branch; unset or empty is the public branch
//   ZARN_STEAM_BIG_PICTURE=1    the client runs in Big Picture mode
//   ZARN_STEAM_DECK=1           the client runs on a Steam Deck
//   ZARN_STEAM_APP_ID=<u32>     the application id the client reports (default: the build's STEAM_APP_ID)
//   ZARN_STEAM_AUTH_TICKET=<hex> the bytes of every authentication-session ticket, two hexadecimal digits a
//                               byte; empty (or not hexadecimal) means Steam issues none (handle 0); unset,
//                               the ticket is the user's Steam id, eight bytes, low byte first
//
// Every query answers as the real client does before Init or after Shutdown: no user, no persona, no
// language. The interfaces, callbacks and the rest of the standalone world: steam_interfaces.h,
// steam_callbacks.h and steam_standalone.h. Main thread only.

#include <cstddef>
#include <cstdint>

namespace steam
{

// Starts the client interface; false when the client is not running. A second call while running is true.
bool Init();
// Stops it; nothing happens when it is not running.
void Shutdown();
bool IsRunning();
// Delivers the client's warnings to the installed hook, then the callbacks and call results that are due.
void RunCallbacks();

uint32_t GetAppID();
// The signed-in user's 64-bit id; 0 when there is none or the client is not running.
uint64_t GetUserSteamID();
// Null when the client is not running (the friends interface is unavailable).
const char* GetPersonaName();
// The client's UI language name ("english"); null when the client is not running.
const char* GetUILanguage();
// Copies the beta branch name (cut to size - 1 bytes); false, with an empty name, on the public branch or
// when the client is not running.
bool GetCurrentBetaName(char* name, size_t size);
bool IsBigPictureMode();
bool IsSteamRunningOnSteamDeck();

// Issues an authentication-session ticket into the buffer: its handle (counting from 1), or 0 when none is
// issued (the client is not running, there is no ticket to give, or it does not fit); length gets the
// ticket's byte count.
uint32_t GetAuthSessionTicket(void* buffer, int32_t size, uint32_t* length);
// Cancels an issued ticket; unknown handles are ignored.
void CancelAuthTicket(uint32_t handle);
// Tickets issued and not cancelled.
int32_t GetActiveAuthTicketCount();

// The Steam Input type of a controller handle (the Steamworks numbering: 0 unknown, 1 Steam Controller,
// 2 Xbox 360, 3 Xbox One, 5 PS4, ...). Standalone mode knows no Steam Input controllers: always 0.
int32_t GetInputTypeForHandle(uint64_t handle);

// Stores the user's statistics; false when the client is not running.
bool StoreStats();
// The user statistics interface: false when the client is not running or the name is null or empty.
// Standalone mode accepts every name and keeps the values until Shutdown.
bool SetStat(const char* name, float value);
bool GetStat(const char* name, float* value);

} // namespace steam
