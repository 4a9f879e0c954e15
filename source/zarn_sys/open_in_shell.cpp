#include "zarn_sys/disk_utils.h"
#include "zarn_sys/file_system.h"

#include <spawn.h>
#include <sys/wait.h>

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

void OpenInShell(const char* virtualPath)
{
    std::string target;
    if (virtualPath == nullptr || !GetFullPath(virtualPath, target) || target.empty())
        return;
    if (target[0] != '/')
        target = "./" + target;
    OpenWithDesktop(target.c_str());
}

} // namespace zarn
