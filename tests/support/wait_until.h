#pragma once
// Waiting, within a bound, for what another thread does.

#include <chrono>
#include <functional>
#include <thread>

namespace zarntest
{

// Polls the condition every 2 ms until it holds (true) or the bound has passed (false).
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace zarntest
