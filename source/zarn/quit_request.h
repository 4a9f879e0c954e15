#pragma once
// The flag that ends the main loop after the current iteration. Set by the event pump for an accepted quit
// request, by the game through RequestQuit, and by SIGTERM or SIGINT.

// The loop ends after the current iteration.
void RequestQuit();

namespace zarninternal
{

bool IsQuitRequested();
// Clears the flag (tests run the pump more than once per process).
void ResetQuitRequest();
// SIGTERM and SIGINT set the quit flag instead of killing the process, so shutdown runs in its order.
void InstallQuitSignalHandlers();

} // namespace zarninternal
