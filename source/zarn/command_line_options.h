#pragma once
// The program's options from its command line, parsed once by the game's pre-initialisation before anything
// is mounted or logged. Options are found by substring ("--nosound-please" still switches sound off), so the
// first option of the table an argument contains wins. Bad values do not stop the parse: their usage
// messages collect in mMessages, which the game logs once the logger exists.

#include "zarn/net_id.h"

#include <cstdint>
#include <string>

struct CommandLineOptions
{
    bool mEnableDebugConsole = false;
    bool mEnableCustomCommands = false;
    bool mNoSound = false;
    bool mOffline = false;
    bool mOverlay = true;
    // 0 turns log rotation off; below 0 rotates without ever pruning old copies.
    int32_t mBackupLogCount = 10;
    int32_t mBackupLogPeriod = 0; // seconds
    bool mEnableLuaDebugger = false;
    bool mDebugRandomData = false;
    bool mCurlDebugLog = false;
    uint16_t mPort = 0;
    uint16_t mTickRate = 0;
    uint16_t mMaxPlayers = 0;
    uint16_t mSteamAuthenticationPort = 0;
    uint16_t mSteamMasterServerPort = 0;
    uint16_t mMasterPort = 0;
    uint16_t mExternalPort = 0;
    uint32_t mMonitorParentProcess = 0;
    NetID mConnectNetID;
    std::string mConnect;
    std::string mPassword;
    std::string mConnectRowID;
    std::string mConnectRegion;
    // Where the log, settings and saves live: the per-user data folder unless given.
    std::string mPersistentStorageRoot;
    std::string mConfigDir;
    std::string mBindIP;
    NetID mPlatformUserID;
    bool mDataCollection = true;
    std::string mSessionIdentifier;
    std::string mDistributionPlatformName; // "Steam" or "STUB", set by the game at start-up
    std::string mMessages;
    std::string mConnectLobby;
    // The sample scene played without a keyboard: "-sample_menu <host|join>" answers its network menu as its
    // keys would (host a game for friends, or join the first friend's game); "-sample_walk" walks the character
    // along a fixed path and logs its track.
    std::string mSampleMenu;
    bool mSampleWalk = false;
    // The argument index the password was taken from; -1 when none.
    int32_t mPasswordArgument = -1;
};

extern CommandLineOptions gCommandLineOptions;
// Set by "-novsync"; nothing reads it.
extern bool gNoVSync;

// Fills gCommandLineOptions. The configuration folder starts as the product name and the storage root as
// the per-user data folder, so the application name must be set first.
void ParseCommandLine(int argc, const char* const* argv);
// The same into any record, with the two starting values given.
void ParseCommandLine(CommandLineOptions& options, int argc, const char* const* argv, const std::string& productName,
                      const std::string& userDataPath);

// What the log shows for an argument: its text, or a mask for a password, wherever it stands and also when
// it is written into the option's own argument after a '='.
std::string ArgumentForLog(const CommandLineOptions& options, int argc, const char* const* argv, int index);
// The arguments after the program name, each followed by one blank, passwords masked.
std::string JoinArgumentsForLog(const CommandLineOptions& options, int argc, const char* const* argv);
