#pragma once
// The few settings the window needs before the simulation exists (full screen, the highest vertical
// resolution) live in the player's game-settings save, which only the scripts can read. The
// pre-initialisation callback makes one of these, loads the save through the scripts' settings module in a
// Lua state of its own, asks for the values and closes it again:
//
//     GameSettings settings;
//     settings.Load();
//     const bool fullscreen = settings.GetBool("graphics.fullscreen");
//     const int32_t maxY = settings.GetInt("graphics.max_y_resolution");
//     settings.Close();
//
// The state is opened with the same libraries and rules as the simulation's. Main thread only.

#include <lua.hpp>

#include <cstdint>

class GameSettings
{
public:
    static constexpr const char* kSavePath = "SAVEGAME:gamesettings";

    GameSettings() = default;
    virtual ~GameSettings();
    GameSettings(const GameSettings&) = delete;
    GameSettings& operator=(const GameSettings&) = delete;

    // Creates the state and lets the scripts read the save; true when the settings table exists, with or
    // without a save. A failed load leaves the state open, so the getters answer from what the scripts made.
    bool Load();
    // The value of a dotted key ("graphics.fullscreen") as the scripts' Get returns it; false or 0 when there
    // is no such value or it has another type. Numbers are truncated toward zero.
    bool GetBool(const char* key);
    int32_t GetInt(const char* key);
    void Close();

    lua_State* GetLuaState() const { return mLuaState; }

private:
    // Get's result on the stack; false (logged) when there is none.
    bool PushValue(const char* key);

    lua_State* mLuaState = nullptr;
};
