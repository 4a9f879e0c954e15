#pragma once
// The description of the machine the game logs at start-up.

#include <string>

// The memory status, the "SYSTEM INFO" block and, once known, the hardware description.
void LogSystemInfo();

// The hardware description logged by LogSystemInfo; null before pre-initialisation and after shutdown.
extern std::string* gHardwareDescription;
