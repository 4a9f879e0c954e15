/*
 * Builds the folder paths of the user and the process and holds small path and number helpers.
 * SetAppName has to run before the user folders are asked for: GetAgreementsPath builds on
 * GetUserDataPath, which calls GetAppName, and that asserts a non-empty name. Both names are
 * shared under sNamesLock. A path that cannot be found comes back as an empty string.
 */
#include "systemlib/standard_paths.h"

#include "util/logger.h"
#include "zarn_sys/file_system.h"

#include <SDL.h>
#include <unistd.h>

#include <mutex>
#include <sstream>

namespace
{

std::mutex sNamesLock;
std::string s_AppName;
std::string sSubFolder;

constexpr size_t kComputerNameLength = 15;

} // namespace

namespace StandardPaths
{

void SetAppName(const std::string& appName, const std::string& subFolder)
{
    std::lock_guard<std::mutex> lock(sNamesLock);
    s_AppName = appName;
    sSubFolder = subFolder;
}

std::string GetAppName()
{
    std::lock_guard<std::mutex> lock(sNamesLock);
    ZARN_ASSERT(s_AppName.size() > 0);
    return s_AppName;
}

std::string GetUserDataPath()
{
    // Fetched before the lock below is taken: GetAppName locks sNamesLock itself, and a std::mutex
    // must not be locked twice by one thread.
    const std::string appName = GetAppName();
    std::string subFolder;
    {
        std::lock_guard<std::mutex> lock(sNamesLock);
        subFolder = sSubFolder;
    }
    char* prefPath = SDL_GetPrefPath("Mure", appName.c_str());
    if (!prefPath)
        return std::string();
    std::string path = prefPath;
    // SDL allocated the path, so it is copied first and then given back to SDL.
    SDL_free(prefPath);
    if (!subFolder.empty())
        path += subFolder + "/";
    return path;
}

std::string GetAgreementsPath()
{
    const std::string userData = GetUserDataPath();
    return userData.empty() ? std::string() : userData + "Agreements/";
}

std::string GetWorkingDirectory()
{
    char buffer[1024];
    if (!getcwd(buffer, sizeof(buffer)))
        return std::string();
    return std::string(buffer) + "/";
}

std::string GetComputerName()
{
    // The zeroed buffer and the size less one keep the name terminated even when it is cut.
    char buffer[256] = {};
    if (gethostname(buffer, sizeof(buffer) - 1) != 0 || buffer[0] == '\0')
        return "Unknown";
    std::string name = buffer;
    if (name.size() > kComputerNameLength)
        name.resize(kComputerNameLength);
    return name;
}

} // namespace StandardPaths

namespace PathUtil
{

std::string GetFullPath(const char* virtualPath)
{
    std::string out;
    if (!virtualPath || !zarn::GetFullPath(virtualPath, out))
        return std::string();
    return out;
}

std::string GetFullPath(const std::string& virtualPath)
{
    return GetFullPath(virtualPath.c_str());
}

std::string GetDirectory(std::string path)
{
    const size_t separator = path.find_last_of("/\\");
    // "data/mods/a.ini" gives "data/mods/", while "/a.ini" gives an empty string.
    if (separator == std::string::npos || separator == 0)
        return std::string();
    path.resize(separator + 1);
    return path;
}

} // namespace PathUtil

uint32_t ParseUInt32(const std::string& text)
{
    std::istringstream in(text);
    uint32_t value = 0;
    // A number that does not fit also fails: "4294967296" gives 0, while "12abc" gives 12.
    if (!(in >> value))
        return 0;
    return value;
}
