#pragma once
// The flag that ends the main loop after the current iteration. Set by the event pump for an accepted quit
// request, by the game through RequestQuit, and by SIGTERM or SIGINT.

// The loop ends after the current iteration.
void RequestQuit();
// The same, and the program's exit code will say that it failed (an abort, a failed frame or restart).
void RequestQuitOnFailure();

namespace zarninternal
{

bool IsQuitRequested();
bool IsQuitOnFailure();
// Clears the flags (tests run the pump more than once per process).
void ResetQuitRequest();
// SIGTERM and SIGINT set the quit flag instead of killing the process, so shutdown runs in its order.
void InstallQuitSignalHandlers();

} // namespace zarninternal
