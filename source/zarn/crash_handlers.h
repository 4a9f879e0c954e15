#pragma once
// The process's crash handlers, installed by the application main unless a debugger is attached. A crash
// (a fatal signal, terminate, a pure-virtual call, an allocation that cannot be satisfied) logs "Crash!",
// writes a dump and the call stack, and starts the game's crash reporter; the filter runs once per process,
// and the process then dies by its signal.

#include "zarn/crash_minidump.h"

#include <cstdint>

namespace zarninternal
{

void InstallCrashHandlers();
// Takes the dump folder and product name from the game anew; the per-user folder is only final once the
// game's pre-initialisation has run.
void UpdateCrashReportPaths();

// What a call through a pure virtual slot runs once the handlers are installed, given the address the call
// came from; before, the process prints and aborts as the C++ runtime does. The runtime's hook is overridden in
// a file of its own, so that a program whose classes are abstract does not take the crash handlers along.
using PureCallHandler = void (*)(void* returnAddress);
void SetPureCallHandler(PureCallHandler handler);

} // namespace zarninternal

namespace zarn
{

// Logs the crash, writes the dump and the call stack, requests windowed mode and starts the reporter.
// Returns 1. A second crash while it runs does not start it again: the same thread dies at once by its
// signal, another thread waits for the process to end.
int32_t CrashExceptionFilter(const CrashInfo* info);

} // namespace zarn
