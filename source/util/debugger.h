#pragma once
// The debugger, where there is one: its output channel and whether one is attached.

namespace zarn
{
// Text for the debugger's output window; standard error here.
void OutputDebugText(const char* text);
// True while a tracer is attached to the process.
bool IsDebuggerAttached();
} // namespace zarn
