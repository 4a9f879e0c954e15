/*
 * Opens a web address for a script, trying the Steam overlay first and an external opener program
 * second. VisitURL reads the host environment, and an address the overlay did not take must pass
 * IsWebUrl before StartOpener spawns the program. A detached thread then collects the child's exit
 * status.
 */
#include "simlib/visit_url.h"

#include "simlib/lua_host_environment.h"
#include "simlib/sim_log.h"
#include "util/logger.h"

#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <thread>

extern char** environ;

namespace
{

// A text shorter than the scheme does not match, because the comparison stops at its terminator.
bool HasSchemePrefix(const char* text, const char* scheme)
{
    return strncasecmp(text, scheme, std::strlen(scheme)) == 0;
}

void StartOpener(const std::string& program, const char* url)
{
    // The argument vector takes writable char pointers, hence the local copies.
    std::string programCopy = program;
    std::string argument = url;
    char* argv[] = {programCopy.data(), argument.data(), nullptr};
    pid_t child = -1;
    // A program with a slash is run from that path; a bare name is looked up in PATH.
    const int result = program.find('/') != std::string::npos
                           ? posix_spawn(&child, programCopy.c_str(), nullptr, nullptr, argv, environ)
                           : posix_spawnp(&child, programCopy.c_str(), nullptr, nullptr, argv, environ);
    if (result != 0)
    {
        SimLog(LogLevel_Warning, LogChannel_General, "VisitURL() could not start '%s'", program.c_str());
        return;
    }
    // The opener hands the page to the desktop and exits; it is reaped without making the game wait.
    std::thread(
        [child]
        {
            int status = 0;
            // Without this wait the finished child would stay a zombie.
            waitpid(child, &status, 0);
        })
        .detach();
}

} // namespace

bool IsWebUrl(const char* text)
{
    if (text == nullptr)
        return false;
    const char* rest = nullptr;
    if (HasSchemePrefix(text, "https://"))
        rest = text + 8;
    else if (HasSchemePrefix(text, "http://"))
        rest = text + 7;
    else
        return false;
    if (*rest == '\0' || *rest == '/')
        return false;
    // Read as unsigned, bytes from 0x80 up pass; as signed chars they would compare below a blank.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p)
        if (*p <= ' ' || *p == 0x7F)
            return false;
    return true;
}

void VisitURL(const char* url, bool useOverlay)
{
    const LuaHostEnvironment& environment = GetLuaHostEnvironment();
    // An overlay that answers false falls through to the browser.
    if (useOverlay && environment.openInSteamOverlay != nullptr && url != nullptr &&
        environment.openInSteamOverlay(url))
        return;
    SimLogText(LogLevel_Normal, LogChannel_General, "[Warning] Steam Overlay disabled, reverting to opening a browser");
    if (!IsWebUrl(url))
    {
        SimLogText(LogLevel_Normal, LogChannel_General, "VisitURL() Failed PathIsURL - Invalid URL provided");
        return;
    }
    StartOpener(environment.urlOpener, url);
}
