/*
 * Turns folder and package names into paths and hands them to the engine's mount calls.
 * MountGameData changes the working directory, and the "../" package paths after it count from
 * there. MountUserFolders mounts the working directory as "GAMEDATA", so it has to run after
 * MountGameData. Names from the launch option pass through SplitExtensionNames before they become
 * part of a path.
 */
#include "duskhollow/game_mounts.h"

#include "systemlib/standard_paths.h"
#include "zarn/launch_options.h"
#include "zarn/window_state.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/log_print.h"

namespace
{

constexpr const char* kModsPathPrefix = "../mods/";
constexpr const char* kModCachePathPrefix = "../cached_mods/";

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// An extension package is a name beside the data folder, never a path.
bool IsPackageName(const std::string& name)
{
    // Neither "." nor ".." holds a separator, so the loop below would let them through.
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name)
    {
        if (IsSeparator(c) || c == ':')
            return false;
    }
    return true;
}

// The folder holding a folder ("/games/q/data/" gives "/games/q/").
std::string ParentFolder(std::string folder)
{
    // Trailing separators go first, or the search below would find the last one and return the
    // folder itself. The size check leaves a root "/" whole.
    while (folder.size() > 1 && IsSeparator(folder.back()))
        folder.pop_back();
    const size_t separator = folder.find_last_of("/\\");
    // A bare name such as "data" has no parent in its text, so the answer is relative.
    if (separator == std::string::npos)
        return "../";
    folder.resize(separator + 1);
    return folder;
}

} // namespace

std::string JoinPath(const std::string& folder, const std::string& name)
{
    // This also keeps back() below from being called on an empty string.
    if (folder.empty())
        return name;
    size_t start = 0;
    while (start < name.size() && IsSeparator(name[start]))
        ++start;
    std::string joined = folder;
    // A run of separators at the end shrinks to one, so "a//" and "/b" join as "a/b".
    while (joined.size() > 1 && IsSeparator(joined.back()) && IsSeparator(joined[joined.size() - 2]))
        joined.pop_back();
    if (!IsSeparator(joined.back()))
        joined += '/';
    return joined + name.substr(start);
}

std::vector<std::string> SplitExtensionNames(const std::string& option)
{
    std::vector<std::string> names;
    size_t start = 0;
    // For "a,b" the passes start at 0 and 2, and the next start, 4, is past the size of 3 and ends
    // the loop. Empty names, as in "a,,b", are dropped without a log line.
    while (start <= option.size())
    {
        size_t end = option.find(',', start);
        if (end == std::string::npos)
            end = option.size();
        const std::string name = option.substr(start, end - start);
        if (IsPackageName(name))
            names.push_back(name);
        else if (!name.empty())
            zarn::LogPrint("Ignoring the extension package '%s': not a package name\n", name.c_str());
        start = end + 1;
    }
    return names;
}

void MountLoggingFolder(const std::string& storageRoot)
{
    zarn::MountDirectory(storageRoot.c_str(), "LOGGING", true);
}

void MountSettingsFolders(const std::string& storageRoot)
{
    zarn::MountDirectory(storageRoot.c_str(), "SAVEROOT", false);
    zarn::MountDirectory(storageRoot.c_str(), "SETTINGS", false);
}

void MountGameData()
{
    zarn::SetWorkingDirectory("../data");
    // Read back only after the change, so that the parent folders below are worked out from the
    // folder actually entered.
    const std::string dataFolder = StandardPaths::GetWorkingDirectory();
    zarn::MountDirectory(dataFolder.c_str(), nullptr, false);
    // The data folder holds its paths inside itself, so the scripts' "../mods/" (beside the data folder)
    // gets a source of its own, held inside the mods folder in the same way.
    zarn::MountSubfolder(kModsPathPrefix, JoinPath(ParentFolder(dataFolder), "mods").c_str(), nullptr);
    // The workshop's download cache beside it, held the same way.
    zarn::MountSubfolder(kModCachePathPrefix, JoinPath(ParentFolder(dataFolder), "cached_mods").c_str(), nullptr);
    zarn::MountZip("../data.zip", nullptr);
    zarn::MountZip("../data_scripts.zip", nullptr);
    for (const std::string& name : SplitExtensionNames(zarn::GetLaunchOptionValue("dlc", 1)))
    {
        // The name "x" mounts "../x.zip" and then the loose folder "../x".
        zarn::MountZip(("../" + name + ".zip").c_str(), nullptr);
        zarn::MountDirectory(("../" + name).c_str(), nullptr, false);
    }
}

void MountUserFolders(const std::string& storageRoot)
{
    zarn::MountDirectory(JoinPath(StandardPaths::GetUserDataPath(), "cache").c_str(), "CACHE", true);
    zarn::MountDirectory(JoinPath(storageRoot, "saves").c_str(), "SAVEGAME", true);
    zarn::MountDirectory(JoinPath(storageRoot, "saves/client_save").c_str(), "CLIENT_SAVE", true);
    zarn::MountDirectory(JoinPath(storageRoot, "feedback").c_str(), "FEEDBACK", true);
    zarn::MountDirectory(StandardPaths::GetAgreementsPath().c_str(), "AGREEMENTS", true);
    zarn::MountDirectory(StandardPaths::GetWorkingDirectory().c_str(), "GAMEDATA", false);
}
