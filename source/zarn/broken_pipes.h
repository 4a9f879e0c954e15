#pragma once
// Writes to a pipe or socket whose reader is gone (standard output read by a tool that has ended, a connection
// closed by its peer) fail with EPIPE instead of ending the process unannounced, as on Windows.

namespace zarninternal
{

// Catches SIGPIPE with a handler that does nothing. Programs the game starts get the default action back when
// they are executed, as they would not for an ignored signal.
void InstallBrokenPipeHandler();

} // namespace zarninternal
