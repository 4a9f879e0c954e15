/*
 * Runs a private Lua state that turns the player's save into plain bool and integer values. Load
 * builds the state in a fixed order (libraries, package path, settings object) and then hands the
 * decoded save to that object. The getters go through PushValue, which leaves one value on the Lua
 * stack for them to convert and drop. They share mLuaState: Load requires it to be null, Close
 * makes it null again, and the getters answer false or 0 while it is null.
 */
#include "gamelib/game_settings.h"

#include "gamelib/game_settings_lua.h"
#include "simlib/lua_allocator.h"
#include "simlib/lua_script_loading.h"
#include "simlib/mure_envelope.h"
#include "util/logger.h"
#include "zarn_sys/file_system.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace
{

// Has to run before kCreateSettingsChunk: require turns the dots of 'settings.gamesettings' into
// directories, so this path makes it look for scripts/settings/gamesettings.lua.
constexpr const char* kPackagePathChunk = "package.path = 'scripts/?.lua'";
constexpr const char* kCreateSettingsChunk =
    "TheGameSettings = require('settings.gamesettings').CreateReadOnlySettings()";

// False means the save could not be opened, which Load takes as having no save. An empty save
// returns true with empty contents and still goes to the scripts.
bool ReadSave(std::string& contents)
{
    std::unique_ptr<zarn::MemoryStream> stream = zarn::OpenReadStreamToMemory(GameSettings::kSavePath);
    if (stream == nullptr)
        return false;
    const int64_t length = stream->GetLength();
    contents.assign(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
    {
        const int64_t got = stream->Read(contents.data(), static_cast<uint64_t>(length));
        // A short read trims the buffer: 60 bytes read out of 100 leave 60, without trailing
        // zeros. A failed read leaves it empty.
        contents.resize(got > 0 ? static_cast<size_t>(got) : 0u);
    }
    return true;
}

} // namespace

GameSettings::~GameSettings()
{
    Close();
}

void GameSettings::Close()
{
    // Makes a second Close harmless, such as the destructor's after an explicit one.
    if (mLuaState == nullptr)
        return;
    lua_close(mLuaState);
    mLuaState = nullptr;
}

bool GameSettings::Load()
{
    // Loading over an open state would lose the only pointer to it, so Close has to come between
    // two loads.
    if (!ZARN_ASSERT(mLuaState == nullptr))
        return false;
    mLuaState = lua_newstate(&LuaAlloc, nullptr);
    if (mLuaState == nullptr)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Error creating the game settings Lua state");
        return false;
    }
    lua_atpanic(mLuaState, &LuaPanic);

    using gamesettingslua::Status;
    std::string error;
    if (gamesettingslua::OpenState(mLuaState, error) != Status::Ok)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Error opening the game settings Lua state: %s\n", error.c_str());
        return false;
    }
    if (gamesettingslua::RunChunk(mLuaState, kPackagePathChunk, error) != Status::Ok)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Error setting package path: %s\n", error.c_str());
        return false;
    }
    if (gamesettingslua::RunChunk(mLuaState, kCreateSettingsChunk, error) != Status::Ok)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Error running Lua: %s\n", error.c_str());
        return false;
    }

    std::string contents;
    if (!ReadSave(contents))
        return true;
    const Status loaded = gamesettingslua::CallLoadAsReadOnly(mLuaState, DecodeMureData(contents), error);
    if (loaded == Status::Missing)
    {
        LogPrintf(LogLevel_Error, LogChannel_General,
                  "Error: 'LoadAsReadOnly' function not found in the settings table.");
        return false;
    }
    if (loaded == Status::Failed)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Error calling LoadAsReadOnly function: %s", error.c_str());
        return false;
    }
    return true;
}

// True means exactly one value was pushed, which the caller must drop. That value can be nil, so
// callers check its type.
bool GameSettings::PushValue(const char* key)
{
    if (!ZARN_ASSERT(key != nullptr) || mLuaState == nullptr)
        return false;
    std::string error;
    const gamesettingslua::Status status = gamesettingslua::CallGet(mLuaState, key, error);
    if (status == gamesettingslua::Status::Missing)
        LogPrintf(LogLevel_Error, LogChannel_General, "Error: 'TheGameSettings' doesn't exist. Did we fail earlier?");
    else if (status == gamesettingslua::Status::Failed)
        LogPrintf(LogLevel_Error, LogChannel_General, "Error calling Get function: %s\n", error.c_str());
    return status == gamesettingslua::Status::Ok;
}

bool GameSettings::GetBool(const char* key)
{
    // Going back to this height drops the value if one was pushed and changes nothing if not.
    const int top = mLuaState != nullptr ? lua_gettop(mLuaState) : 0;
    bool value = false;
    if (PushValue(key) && lua_isboolean(mLuaState, -1))
        value = lua_toboolean(mLuaState, -1) != 0;
    if (mLuaState != nullptr)
        lua_settop(mLuaState, top);
    return value;
}

int32_t GameSettings::GetInt(const char* key)
{
    const int top = mLuaState != nullptr ? lua_gettop(mLuaState) : 0;
    int32_t value = 0;
    // lua_isnumber would also accept a string such as "1080"; lua_type accepts real numbers only.
    if (PushValue(key) && lua_type(mLuaState, -1) == LUA_TNUMBER)
    {
        // A number outside the range (or not a number at all) reads as no value, not as whatever a cast gives.
        const double number = std::trunc(lua_tonumber(mLuaState, -1));
        // Truncation comes first, so 2147483647.9 still fits as 2147483647. NaN fails both
        // comparisons and leaves 0.
        if (number >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
            number <= static_cast<double>(std::numeric_limits<int32_t>::max()))
            value = static_cast<int32_t>(number);
    }
    if (mLuaState != nullptr)
        lua_settop(mLuaState, top);
    return value;
}
