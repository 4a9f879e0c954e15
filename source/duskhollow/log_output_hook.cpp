// The engine's log output: into the main log while it exists. A file of its own so that test programs can
// put their own capture in its place.

#include "util/debugger.h"
#include "util/logger.h"
#include "zarn_sys/log_print.h"

namespace zarn
{

void CB_LogOutput(const char* text)
{
    // Engine lines may come from any thread; the logger serialises its own output.
    if (cLogger* logger = gLogger)
        logger->Print(LogLevel_Normal, LogChannel_General, text);
    else
        OutputDebugText(text);
}

} // namespace zarn
