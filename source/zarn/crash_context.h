#pragma once
// A short text a thread sets around a risky operation, so that a crash inside it says what was going on.

namespace zarn
{

// Formats into the calling thread's context text (2048 bytes, cut there).
void SetCrashContext(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ClearCrashContext();
// The calling thread's context text; empty when none is set.
const char* GetCrashContext();

} // namespace zarn
