/*
 * Replaces SIGPIPE's fatal default with an empty handler; SA_RESTART lets restartable calls it
 * interrupts resume instead of failing with EINTR.
 */
#include "zarn/broken_pipes.h"

#include <csignal>

namespace
{

void OnBrokenPipe(int) {}

} // namespace

namespace zarninternal
{

void InstallBrokenPipeHandler()
{
    struct sigaction action = {};
    action.sa_handler = OnBrokenPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
}

} // namespace zarninternal
