#pragma once
// What the Lua host publishes about the process and its platform, filled once by the start-up code before a
// simulation builds its state (main thread only). A value nobody set keeps its default: no distribution
// platform, no debug console or custom commands from the command line, not a Steam Deck or Big Picture,
// no "simreset" launch option, no Steam overlay, web pages opened with "xdg-open".

#include <string>

struct LuaHostEnvironment
{
    // "DIST_PLATFORM".
    std::string distributionPlatform;
    // The command line's request for the debug console and for custom commands.
    bool enableDebugConsole = false;
    bool enableCustomCommands = false;
    bool steamDeck = false;
    bool bigPictureMode = false;
    // The launch option "simreset".
    bool simResetBetweenRooms = false;
    // Opens the page in the Steam overlay when the command line asked for the overlay and Steam reports
    // it enabled; false when it did not open the page. Null without Steam.
    bool (*openInSteamOverlay)(const char* url) = nullptr;
    // The program that opens a web page, started with the address as its one argument.
    std::string urlOpener = "xdg-open";
};

const LuaHostEnvironment& GetLuaHostEnvironment();
void SetLuaHostEnvironment(const LuaHostEnvironment& environment);
