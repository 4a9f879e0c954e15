// Where the game keeps its saves, the mounted save that replaces them for a session, and netbook mode.

#include "gamelib/game.h"

#include "gamelib/save_archive.h"
#include "simlib/simulation.h"
#include "systemlib/persistent_storage.h"
#include "systemlib/settings_registry.h"
#include "util/logger.h"
#include "zarn/command_line_options.h"
#include "zarn_sys/atomic_file.h"
#include "zarn_sys/file_system.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace
{

constexpr const char* kMountedSaveName = "saves_mounted";
constexpr const char* kIncomingSuffix = ".incoming";
constexpr const char* kOutgoingSuffix = ".outgoing";
constexpr size_t kMaxFolderNameLength = 255;

// The program's own mounts: a save folder of one of these names would take over where that prefix leads.
constexpr const char* kReservedPrefixes[] = {"LOGGING",     "SAVEROOT", "SETTINGS",   "CACHE",    "SAVEGAME",
                                             "CLIENT_SAVE", "FEEDBACK", "AGREEMENTS", "GAMEDATA", "APP"};

// One plain folder name: it stays a single component of the disk path and names a mount of its own.
bool IsSaveFolderName(const char* name)
{
    if (name == nullptr)
        return false;
    const size_t length = std::strlen(name);
    if (length == 0 || length > kMaxFolderNameLength || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    for (size_t i = 0; i < length; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':')
            return false;
    }
    for (const char* reserved : kReservedPrefixes)
        if (std::strcmp(name, reserved) == 0)
            return false;
    return true;
}

std::string SaveFolderPath(const char* name)
{
    std::string root = gCommandLineOptions.mPersistentStorageRoot;
    if (!root.empty() && root.back() != '/')
        root += '/';
    return root + name;
}

void RemoveTree(const std::string& path)
{
    std::error_code error;
    std::filesystem::remove_all(path, error);
}

// The complete new folder takes the old one's place in one step where the file system can, so that the
// save is at every moment either the old or the new one; the old contents are then removed.
bool ReplaceFolder(const std::string& incoming, const std::string& target)
{
    if (renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0)
    {
        RemoveTree(incoming);
    }
    else
    {
        const std::string outgoing = target + kOutgoingSuffix;
        RemoveTree(outgoing);
        struct stat info = {};
        const bool hadTarget = lstat(target.c_str(), &info) == 0;
        if (hadTarget && std::rename(target.c_str(), outgoing.c_str()) != 0)
            return false;
        if (std::rename(incoming.c_str(), target.c_str()) != 0)
        {
            if (hadTarget)
                std::rename(outgoing.c_str(), target.c_str());
            return false;
        }
        RemoveTree(outgoing);
    }
    zarn::SyncParentDirectory(target.c_str());
    return true;
}

} // namespace

void cGame::SetSaveGameDirectory(const char* name)
{
    if (!IsSaveFolderName(name))
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Save location refused: '%s' is not a plain folder name",
                  name != nullptr ? name : "(null)");
        return;
    }
    zarn::MountDirectory(SaveFolderPath(name).c_str(), name, true);
    if (mPersistentStorage != nullptr)
        mPersistentStorage->SetRootPath((std::string(name) + ":").c_str());
    LogPrintf(LogLevel_Normal, LogChannel_General, "Set Save Location to: %s", name);
}

void cGame::MountSave(const char* zipPath)
{
    SetSaveGameDirectory(kMountedSaveName);
    const std::string target = SaveFolderPath(kMountedSaveName);
    const std::string incoming = target + kIncomingSuffix;
    RemoveTree(incoming);
    if (mkdir(incoming.c_str(), 0755) != 0)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Mounted save: '%s' cannot be created", incoming.c_str());
        return;
    }
    if (!savearchive::Unpack(zipPath, incoming, savearchive::Limits()))
    {
        RemoveTree(incoming);
        LogPrintf(LogLevel_Error, LogChannel_General,
                  "Mounted save: '%s' was not unpacked; the save folder keeps what it had",
                  zipPath != nullptr ? zipPath : "(null)");
        return;
    }
    if (!ReplaceFolder(incoming, target))
    {
        RemoveTree(incoming);
        LogPrintf(LogLevel_Error, LogChannel_General, "Mounted save: '%s' cannot replace the save folder",
                  target.c_str());
        return;
    }
    zarn::ClearSourceCaches();
}

void cGame::SetNetbookMode(bool on)
{
    mNetbookMode = on;
    mFrameInterval = on ? 1.0f / 30.0f : 1.0f / 60.0f;
    if (mSimulation != nullptr)
    {
        mSimulation->SetMaxTimeScale(on ? 1.0f : 2.0f);
        mSimulation->SetTimeScale(mSimulation->GetTimeScale());
    }
}

void cGame::SaveNetbookModeSetting()
{
    CSimpleIniA* ini = gSettingsRegistry != nullptr ? gSettingsRegistry->GetClientIni() : nullptr;
    if (ini != nullptr)
        ini->SetValue("MISC", "netbook_mode", mNetbookMode ? "true" : "false");
}
