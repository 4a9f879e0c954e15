// TheSim rows for the scripts' saves and options: persistent strings, storage checks, files and folders,
// the file-existence checker and the ini settings.

#include "simlib/sim_lua_proxy.h"

#include "simlib/lua_args.h"
#include "simlib/lua_path_check.h"
#include "simlib/mure_envelope.h"
#include "simlib/sim_log.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "systemlib/file_exists_checker.h"
#include "systemlib/persistent_storage.h"
#include "systemlib/settings_registry.h"
#include "util/choose_directory.h"
#include "util/logger.h"
#include "zarn_sys/disk_utils.h"
#include "zarn_sys/file_system.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Below this many free bytes the scripts are told that a save may not fit.
constexpr uint64_t kMinimumFreeSaveBytes = 5242879;
constexpr const char* kModsRoot = "../mods/";

// Folders the player picked through the folder dialog; the scripts may read files by disk path there.
std::vector<std::string> sChosenDirectories;

// The context behind a PersistentStorageCallback: whose simulation to call and which registry
// reference holds the script's function. The request methods keep it as a local variable, so the
// storage has to answer before its own call returns.
struct StorageCompletion
{
    SimLuaProxy* proxy = nullptr;
    int32_t reference = LUA_REFNIL;
};

std::string StorageRoot()
{
    std::string root;
    if (PersistentStorage* storage = PersistentStorage::GetInstance())
        storage->GetRootPath(root);
    return root;
}

// The callback argument as a registry reference, or LUA_REFNIL when the script gave no function.
int32_t TakeCallback(lua_State* L, int index)
{
    if (!lua_isfunction(L, index))
        return LUA_REFNIL;
    lua_pushvalue(L, index);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Pushes the callback onto the simulation's state and releases its reference; false when there is none.
bool PushCallback(const StorageCompletion& completion, lua_State*& L)
{
    if (completion.reference == LUA_REFNIL || completion.reference == LUA_NOREF)
        return false;
    // The registry is shared by a Lua state and its coroutines, so a reference taken on a
    // coroutine can be fetched on the simulation's main state, which is the one CallLua runs.
    L = completion.proxy->GetSimulation()->GetLuaState();
    lua_rawgeti(L, LUA_REGISTRYINDEX, completion.reference);
    // From here only the stack keeps the function alive. The completion still holds the old
    // number, so it must be answered once: a second answer would fetch whatever has reused the
    // slot.
    luaL_unref(L, LUA_REGISTRYINDEX, completion.reference);
    return true;
}

// A request that never reached the storage still owes the script its answer.
void CompleteWithoutStorage(const PersistentStorageCallback& callback)
{
    callback.function(callback.context, false, "", nullptr, 0, 0, 0);
}

// The disk form of a path with every link resolved; "" when it does not exist.
std::string RealDiskPath(const char* path)
{
    char resolved[PATH_MAX];
    if (path == nullptr || path[0] == '\0' || realpath(path, resolved) == nullptr)
        return std::string();
    return resolved;
}

// Compares text only, so both paths must come from RealDiskPath. With folder "/a/save", the path
// "/a/save/x" passes, while "/a/save2/x" fails because the character at index 7 is '2' and not
// '/'. A folder does not count as inside itself.
bool IsInsideFolder(const std::string& path, const std::string& folder)
{
    // RealDiskPath gives an empty folder for one that no longer exists. Without this test it would
    // match every absolute path: zero characters compare equal and the first character is '/'.
    if (folder.empty())
        return false;
    // The disk root is the one resolved folder that ends in a slash. The test below would look for
    // a second slash at index 1 and turn away "/x".
    if (folder == "/")
        return true;
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Scripts read by disk path only below the storage root and the folders the player chose.
bool IsUserFileAllowed(const std::string& realPath)
{
    std::string rootDisk;
    const std::string root = StorageRoot();
    if (!root.empty() && zarn::GetFullPath(root.c_str(), rootDisk))
    {
        const std::string realRoot = RealDiskPath(rootDisk.c_str());
        if (IsInsideFolder(realPath, realRoot))
            return true;
    }
    // The chosen folders are resolved at each check, not when they are picked, so a folder that
    // has since been removed or turned into a link is judged by where it leads now.
    for (const std::string& folder : sChosenDirectories)
        if (IsInsideFolder(realPath, RealDiskPath(folder.c_str())))
            return true;
    return false;
}

bool ReadWholeFile(const std::string& path, std::string& out)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    char buffer[4096];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        out.append(buffer, read);
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart, and
    // has to be asked before fclose.
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

void PushEntryNames(lua_State* L, const std::vector<zarn::FileSearchEntry>& entries)
{
    lua_createtable(L, int(entries.size()), 0);
    lua_Integer i = 1;
    for (const zarn::FileSearchEntry& entry : entries)
    {
        lua_pushlstring(L, entry.name.data(), entry.name.size());
        lua_rawseti(L, -2, i++);
    }
}

} // namespace

void SimLuaProxy::OnPersistentResult(void* context, bool success, const char*, const void*, int32_t, int32_t, uint64_t)
{
    const StorageCompletion& completion = *static_cast<const StorageCompletion*>(context);
    lua_State* L = nullptr;
    if (!PushCallback(completion, L))
        return;
    lua_pushboolean(L, success);
    completion.proxy->GetSimulation()->CallLua(1, 0);
}

void SimLuaProxy::OnPersistentWriteResult(void* context, bool success, const char* path, const void* data,
                                          int32_t length, int32_t tag, uint64_t tag64)
{
    OnPersistentResult(context, success, path, data, length, tag, tag64);
}

// Answers with two values, the success flag and the text. A failed load and an empty string both
// give "" as the text, so the script has to read the flag to tell them apart.
void SimLuaProxy::OnPersistentStringLoaded(void* context, bool success, const char*, const void* data, int32_t length,
                                           int32_t, uint64_t)
{
    const StorageCompletion& completion = *static_cast<const StorageCompletion*>(context);
    lua_State* L = nullptr;
    if (!PushCallback(completion, L))
        return;
    lua_pushboolean(L, success);
    // The length is signed, so it is tested before the cast: -1 as a size_t would be a huge
    // length.
    if (success && data != nullptr && length > 0)
    {
        // This runs inside the storage's own frames: running out of memory gives the script nil, not an error.
        if (!PushDecodedMureData(L, std::string_view(static_cast<const char*>(data), size_t(length))))
            lua_pushnil(L);
    }
    else
    {
        lua_pushstring(L, "");
    }
    completion.proxy->GetSimulation()->CallLua(2, 0);
}

// Takes a name, the data, an optional compress flag and an optional callback. The flag is
// recognised by its type, so (name, data, fn) takes the function from argument 3 without
// compression, and (name, data, true, fn) takes it from argument 4.
int SimLuaProxy::SetPersistentString(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    size_t length = 0;
    const char* data = luaL_checklstring(L, 2, &length);
    const bool hasFlag = lua_isboolean(L, 3);
    const bool compress = hasFlag && lua_toboolean(L, 3) != 0;
    // The argument checks come first because they leave the method by a Lua error; a reference
    // taken before them would stay in the registry.
    StorageCompletion completion{this, TakeCallback(L, hasFlag ? 4 : 3)};
    const PersistentStorageCallback callback{&completion, &SimLuaProxy::OnPersistentWriteResult};

    const std::string envelope = EncodeMureData(std::string_view(data, length), compress);
    if (PersistentStorage* storage = PersistentStorage::GetInstance())
        storage->SetPersistentString(StorageRoot(), name, envelope.data(), uint32_t(envelope.size()), &callback, 0, 0);
    else
        CompleteWithoutStorage(callback);
    return 0;
}

// The callback is required because it is the only way the text reaches the script; the method
// itself returns nothing.
int SimLuaProxy::GetPersistentString(lua_State* L)
{
    luaL_checktype(L, 2, LUA_TFUNCTION);
    const char* name = luaL_checkstring(L, 1);
    StorageCompletion completion{this, TakeCallback(L, 2)};
    const PersistentStorageCallback callback{&completion, &SimLuaProxy::OnPersistentStringLoaded};
    if (PersistentStorage* storage = PersistentStorage::GetInstance())
        storage->GetPersistentString(StorageRoot(), name, &callback, 0, 0);
    else
        CompleteWithoutStorage(callback);
    return 0;
}

int SimLuaProxy::CheckPersistentStringExists(lua_State* L)
{
    luaL_checktype(L, 2, LUA_TFUNCTION);
    const char* name = luaL_checkstring(L, 1);
    StorageCompletion completion{this, TakeCallback(L, 2)};
    const PersistentStorageCallback callback{&completion, &SimLuaProxy::OnPersistentResult};
    if (PersistentStorage* storage = PersistentStorage::GetInstance())
        storage->CheckPersistentStringExists(StorageRoot(), name, &callback, 0, 0);
    else
        CompleteWithoutStorage(callback);
    return 0;
}

// The callback is optional here: without one, TakeCallback gives LUA_REFNIL and PushCallback ends
// the answer early, but the erase is still requested.
int SimLuaProxy::ErasePersistentString(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    StorageCompletion completion{this, TakeCallback(L, 2)};
    const PersistentStorageCallback callback{&completion, &SimLuaProxy::OnPersistentResult};
    if (PersistentStorage* storage = PersistentStorage::GetInstance())
        storage->ErasePersistentString(StorageRoot(), name, &callback, 0, 0);
    else
        CompleteWithoutStorage(callback);
    return 0;
}

// Unlike SetPersistentString, it hands the bytes over as they are, with no envelope, and with an
// empty root instead of the storage root. In a production build the request is refused whatever
// the path.
int SimLuaProxy::SaveEditorFile(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    size_t length = 0;
    const char* data = luaL_checklstring(L, 2, &length);
    StorageCompletion completion{this, TakeCallback(L, 3)};
    const PersistentStorageCallback callback{&completion, &SimLuaProxy::OnPersistentWriteResult};

#ifdef ZARN_PRODUCTION_BUILD
    const bool permitted = false;
#else
    // The editor writes into the game's own folders: a path a script could aim anywhere is refused.
    const bool permitted = PersistentStorage::IsRelativePath(path) && IsScriptPathAllowed(path);
#endif
    PersistentStorage* storage = PersistentStorage::GetInstance();
    if (!permitted || storage == nullptr)
    {
        if (!permitted)
            SimLog(LogLevel_Warning, LogChannel_General, "SaveEditorFile: path '%s' is not allowed", path);
        CompleteWithoutStorage(callback);
        return 0;
    }
    storage->SetPersistentString(std::string(), path, data, uint32_t(length), &callback, 0, 0);
    return 0;
}

// The script called this directly, so running out of memory can be raised as a Lua error, unlike
// in OnPersistentStringLoaded. No object with a destructor is alive at that point for the error to
// skip.
int SimLuaProxy::DecodeMureData(lua_State* L)
{
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    if (!PushDecodedMureData(L, std::string_view(text, length)))
        return luaL_error(L, "DecodeMureData: not enough memory");
    return 1;
}

int SimLuaProxy::EmptyPersistentDirectory(lua_State* L)
{
    const char* folder = luaL_checkstring(L, 1);
    const bool hasCallback = lua_isfunction(L, 2);
    bool ok = false;
    // Only a folder inside the storage root may be emptied: no "..", no absolute path, no mount, not the
    // root itself.
    if (folder[0] == '\0' || !PersistentStorage::IsAllowedName(folder))
    {
        SimLog(LogLevel_Warning, LogChannel_General, "EmptyPersistentDirectory: folder '%s' is not allowed", folder);
    }
    else
    {
        const std::string path = StorageRoot() + folder;
        // A folder that does not exist counts as emptied, so the script gets true for it.
        ok = zarn::DirectoryExists(path.c_str()) ? zarn::RemoveDir(path.c_str(), false) : true;
    }
    if (hasCallback)
    {
        // The call runs on the main state, which is not this one when a coroutine asked.
        lua_State* main = mSimulation->GetLuaState();
        // lua_xmove takes the value off this stack, so a copy is moved. When both states are the
        // same it does nothing, and the copy already lies where the call needs it.
        lua_pushvalue(L, 2);
        lua_xmove(L, main, 1);
        lua_pushboolean(main, ok);
        mSimulation->CallLua(1, 0);
    }
    return 0;
}

int SimLuaProxy::CanWriteConfigurationDirectory(lua_State* L)
{
    PersistentStorage* storage = PersistentStorage::GetInstance();
    lua_pushboolean(L, storage != nullptr && storage->CanWriteConfigurationDirectory());
    return 1;
}

int SimLuaProxy::CanReadConfigurationDirectory(lua_State* L)
{
    PersistentStorage* storage = PersistentStorage::GetInstance();
    lua_pushboolean(L, storage != nullptr && storage->CanReadConfigurationDirectory());
    return 1;
}

// Space that cannot be measured counts as enough, whereas GetFreeDiskSpace then gives no value.
// The comparison is strict: 5242880 bytes pass and 5242879 do not.
int SimLuaProxy::HasEnoughFreeDiskSpace(lua_State* L)
{
    uint64_t bytes = 0;
    PersistentStorage* storage = PersistentStorage::GetInstance();
    if (storage == nullptr || !storage->GetFreeDiskSpace(bytes))
    {
        lua_pushboolean(L, true);
        return 1;
    }
    SimLog(LogLevel_Normal, LogChannel_General, "Available disk space for save files: %" PRIu64 " bytes", bytes);
    lua_pushboolean(L, bytes > kMinimumFreeSaveBytes);
    return 1;
}

int SimLuaProxy::GetFreeDiskSpace(lua_State* L)
{
    uint64_t bytes = 0;
    PersistentStorage* storage = PersistentStorage::GetInstance();
    if (storage == nullptr || !storage->GetFreeDiskSpace(bytes))
        return 0;
    // A count above the largest Lua integer would turn negative in the cast, so it is capped
    // first.
    lua_pushinteger(L, lua_Integer(bytes > uint64_t(LUA_MAXINTEGER) ? uint64_t(LUA_MAXINTEGER) : bytes));
    return 1;
}

int SimLuaProxy::MountSave(lua_State* L)
{
    const char* zip = luaL_checkstring(L, 1);
    if (cSimulationGame* game = mSimulation->GetSimulationGame())
        game->MountSave(zip);
    return 0;
}

int SimLuaProxy::SetSaveGameDirectory(lua_State* L)
{
    const char* folder = luaL_checkstring(L, 1);
    if (cSimulationGame* game = mSimulation->GetSimulationGame())
        game->SetSaveGameDirectory(folder);
    return 0;
}

int SimLuaProxy::OpenGameSaveFolder(lua_State*)
{
    zarn::OpenInShell(StorageRoot().c_str());
    return 0;
}

int SimLuaProxy::OpenGameLogFolder(lua_State*)
{
    zarn::OpenInShell("LOGGING:");
    return 0;
}

// Resolves the path, checks it, then reads and decodes the file. A missing, refused or unreadable
// file gives no value; only a lack of memory raises an error.
int SimLuaProxy::LoadUserFile(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    // The result leaves the inner block as a plain bool, so the strings in there are destroyed
    // before luaL_error, whose jump may skip destructors.
    bool pushed = false;
    {
        const std::string realPath = RealDiskPath(path);
        if (realPath.empty())
            return 0;
        if (!IsUserFileAllowed(realPath))
        {
            SimLog(LogLevel_Warning, LogChannel_General,
                   "LoadUserFile: '%s' is outside the save folder and the chosen folders", path);
            return 0;
        }
        std::string text;
        // The resolved path is opened, not the script's text, so the path read is the one that was
        // checked.
        if (!ReadWholeFile(realPath, text))
            return 0;
        pushed = PushDecodedMureUserFile(L, text);
    }
    if (!pushed)
        return luaL_error(L, "LoadUserFile: not enough memory");
    return 1;
}

// The player's choice is what opens a folder to LoadUserFile, and it holds until the process ends.
// An empty answer from the dialog adds nothing and gives the script no value.
int SimLuaProxy::UserChooseDirectory(lua_State* L)
{
    const char* title = luaL_checkstring(L, 1);
    luaL_optstring(L, 2, "");
    std::string chosen = ChooseDirectoryDialog(title);
    if (chosen.empty())
        return 0;
    if (std::find(sChosenDirectories.begin(), sChosenDirectories.end(), chosen) == sChosenDirectories.end())
        sChosenDirectories.push_back(chosen);
    lua_pushlstring(L, chosen.data(), chosen.size());
    return 1;
}

int SimLuaProxy::GetModDirectoryNames(lua_State* L)
{
    std::vector<zarn::FileSearchEntry> entries;
    zarn::FindFilesMatching(kModsRoot, "*", zarn::FileSearch_Directories, false, entries);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const zarn::FileSearchEntry& e)
                                 { return e.kind != zarn::FileSearchKind_Directory; }),
                  entries.end());
    PushEntryNames(L, entries);
    return 1;
}

int SimLuaProxy::ListFiles(lua_State* L)
{
    const char* folder = luaL_checkstring(L, 1);
    const char* pattern = luaL_checkstring(L, 2);
    const uint32_t kinds = uint32_t(luaL_optinteger(L, 3, zarn::FileSearch_Files));
    std::vector<zarn::FileSearchEntry> entries;
    zarn::FindFilesMatching(folder, pattern, kinds, false, entries);
    std::sort(entries.begin(), entries.end());
    PushEntryNames(L, entries);
    return 1;
}

int SimLuaProxy::FileExists(lua_State* L)
{
    lua_pushboolean(L, zarn::FileExists(luaL_checkstring(L, 1)));
    return 1;
}

// Gives the time as 16 lower-case hex digits: 255 becomes "00000000000000ff". The fixed width
// makes text comparison follow time order for times from 1970 on. A failure gives nil and a
// message, the usual Lua pair.
int SimLuaProxy::GetFileModificationTime(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    struct stat status;
    if (stat(path, &status) != 0)
    {
        // errno is copied at once, because the Lua calls that follow may allocate and change it.
        const int error = errno;
        lua_pushnil(L);
        lua_pushfstring(L, "cannot obtain information from file '%s': %s", path, std::strerror(error));
        return 2;
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%016" PRIx64, uint64_t(status.st_mtime));
    lua_pushstring(L, text);
    return 1;
}

// Queues one path and starts the checker in a single call. For many paths,
// AddBatchVerifyFileExists queues each one and StartFileExistsAsync then starts the checker once.
int SimLuaProxy::VerifyFileExistsAsync(lua_State* L)
{
    gFilesExistAsyncThread.AddFileAndStart(luaL_checkstring(L, 1));
    return 0;
}

int SimLuaProxy::AddBatchVerifyFileExists(lua_State* L)
{
    gFilesExistAsyncThread.AddFile(luaL_checkstring(L, 1));
    return 0;
}

int SimLuaProxy::StartFileExistsAsync(lua_State*)
{
    gFilesExistAsyncThread.Start();
    return 0;
}

int SimLuaProxy::AbortFileExistsAsync(lua_State*)
{
    gFilesExistAsyncThread.Abort();
    return 0;
}

int SimLuaProxy::PauseFileExistsAsync(lua_State* L)
{
    gFilesExistAsyncThread.SetPaused(LuaCheckBoolean(L, 1));
    return 0;
}

// Changes the client settings document in memory; nothing here writes it to disk. Without a
// registry or a client document the call does nothing.
int SimLuaProxy::SetSetting(lua_State* L)
{
    const char* section = luaL_checkstring(L, 1);
    const char* key = luaL_checkstring(L, 2);
    const char* value = luaL_checkstring(L, 3);
    CSimpleIniA* ini = gSettingsRegistry != nullptr ? gSettingsRegistry->GetClientIni() : nullptr;
    if (ini == nullptr)
        return 0;
    // The document is written out as lines of text: a line break would put lines of the script's choosing
    // into the settings file, read back at the next start as other settings.
    for (const char* text : {section, key, value})
        if (std::strpbrk(text, "\r\n") != nullptr)
        {
            SimLog(LogLevel_Warning, LogChannel_General,
                   "SetSetting ignored: a section, key or value holds a line break");
            return 0;
        }
    ini->SetValue(section, key, value);
    return 0;
}

int SimLuaProxy::GetSetting(lua_State* L)
{
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    return 0;
}

// Reads the document from GetLocalIni, not the one SetSetting changes. A missing key gives no
// value, while a key with an empty value gives "".
int SimLuaProxy::GetLocalSetting(lua_State* L)
{
    const char* section = luaL_checkstring(L, 1);
    const char* key = luaL_checkstring(L, 2);
    CSimpleIniA* ini = gSettingsRegistry != nullptr ? gSettingsRegistry->GetLocalIni() : nullptr;
    const char* value = ini != nullptr ? ini->GetValue(section, key, nullptr) : nullptr;
    if (value == nullptr)
        return 0;
    lua_pushstring(L, value);
    return 1;
}

// Only the text "true", in any letter case, gives true. A missing setting, a missing document and
// a value such as "1" all give false.
int SimLuaProxy::ShouldPlayIntroMovie(lua_State* L)
{
    CSimpleIniA* ini = gSettingsRegistry != nullptr ? gSettingsRegistry->GetClientIni() : nullptr;
    const char* value = ini != nullptr ? ini->GetValue("MISC", "intro_movie", nullptr) : nullptr;
    lua_pushboolean(L, value != nullptr && strcasecmp(value, "true") == 0);
    return 1;
}
