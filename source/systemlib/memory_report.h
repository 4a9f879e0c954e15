#pragma once
// The memory report in the log: once on request, or periodically from the frame update.

#include <cstdint>

// Logs the system's and the process's memory, as one "[SYSMEM]" and one "[PRCMEM]" line when compact, else
// as two blocks of one figure a line.
void LogMemoryStatus(bool compact);
// 0 turns the periodic report off; turning it on from off restarts its timer; a negative interval reports
// every frame.
void SetMemoryReportInterval(int32_t seconds);
int32_t GetMemoryReportInterval();
// Once per frame: logs the compact report when the interval has passed since the last one.
void UpdateMemoryReport();
