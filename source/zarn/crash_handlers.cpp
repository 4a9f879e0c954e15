#include "zarn/crash_handlers.h"

namespace zarninternal
{

// Nothing is caught yet: a crash ends the process with the system's default behaviour.
void InstallCrashHandlers() {}

} // namespace zarninternal
