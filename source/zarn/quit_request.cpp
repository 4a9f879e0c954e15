#include "zarn/quit_request.h"

#include <atomic>
#include <csignal>

namespace
{

// Written from a signal handler, so it must be lock-free.
std::atomic<bool> sQuitRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> sQuitOnFailure{false};

void OnQuitSignal(int)
{
    sQuitRequested.store(true, std::memory_order_relaxed);
}

} // namespace

void RequestQuit()
{
    sQuitRequested.store(true, std::memory_order_relaxed);
}

void RequestQuitOnFailure()
{
    sQuitOnFailure.store(true, std::memory_order_relaxed);
    RequestQuit();
}

namespace zarninternal
{

bool IsQuitRequested()
{
    return sQuitRequested.load(std::memory_order_relaxed);
}

bool IsQuitOnFailure()
{
    return sQuitOnFailure.load(std::memory_order_relaxed);
}

void ResetQuitRequest()
{
    sQuitRequested.store(false, std::memory_order_relaxed);
    sQuitOnFailure.store(false, std::memory_order_relaxed);
}

void InstallQuitSignalHandlers()
{
    // Installed before SDL starts, which then leaves these signals to us.
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace zarninternal
