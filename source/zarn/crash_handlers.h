#pragma once
// The process's crash handlers, installed by the application main unless a debugger is attached.

namespace zarninternal
{
void InstallCrashHandlers();
}
