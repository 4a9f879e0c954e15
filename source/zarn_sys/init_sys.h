#pragma once
#include <thread>

namespace zarn
{
// The thread that ran InitSys: the only one allowed to mount, unmount and create GPU resources.
extern std::thread::id sInitThread;
void InitSys();
bool IsInitThread();
} // namespace zarn
