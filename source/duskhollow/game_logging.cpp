/*
 * Writes a snapshot of the machine to the main log: memory status first, then the system block,
 * then the stored hardware description, converted from JSON to text.
 */
#include "duskhollow/game_logging.h"

#include "mureonline/system_info.h"
#include "systemlib/memory_report.h"
#include "util/json_to_text.h"
#include "util/logger.h"

std::string* gHardwareDescription = nullptr;

void LogSystemInfo()
{
    LogMemoryStatus(false);
    // The memory status call above runs even without a logger.
    if (gLogger == nullptr)
        return;
    gLogger->Printf(LogLevel_Normal, LogChannel_General, "SYSTEM INFO: { \n%s }\n", SystemInfo().ToText().c_str());
    if (gHardwareDescription != nullptr)
        gLogger->Printf(LogLevel_Normal, LogChannel_General, "HardwareStats:%s",
                        JsonToText(gHardwareDescription->c_str()).c_str());
}
