#include "zarn_sys/disk_utils.h"
#include "zarn_sys/file_system.h"

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>

extern char** environ;

namespace zarn
{

void OpenWithDesktop(const char* target)
{
    if (target == nullptr || *target == '\0')
        return;
    // The opener sees the target as one argument; a leading '-' must not read as one of its options.
    std::string argument = target;
    if (argument[0] == '-')
        argument = "./" + argument;

    char program[] = "xdg-open";
    char* argv[] = {program, argument.data(), nullptr};
    pid_t child = -1;
    if (posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0)
        return;
    // The opener hands over to the desktop and exits; reap it without making the caller wait.
    std::thread(
        [child]
        {
            int status = 0;
            waitpid(child, &status, 0);
        })
        .detach();
}

bool OpenInShellAt(const char* virtualPath, double nowSeconds)
{
    std::string target;
    if (virtualPath == nullptr || !GetFullPath(virtualPath, target) || target.empty())
        return false;
    if (target[0] != '/')
        target = "./" + target;
    {
        // Keyed by the place on disk; what has left the window is forgotten, so the record stays as small as
        // the few places opened lately.
        static std::mutex sLock;
        static std::map<std::string, double> sOpenedAt;
        std::lock_guard<std::mutex> lock(sLock);
        for (auto it = sOpenedAt.begin(); it != sOpenedAt.end();)
        {
            const double elapsed = nowSeconds - it->second;
            it = elapsed >= kShellReopenSeconds || elapsed < 0.0 ? sOpenedAt.erase(it) : std::next(it);
        }
        if (!sOpenedAt.emplace(target, nowSeconds).second)
            return false;
    }
    OpenWithDesktop(target.c_str());
    return true;
}

bool OpenInShell(const char* virtualPath)
{
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return OpenInShellAt(virtualPath, now);
}

} // namespace zarn
