/*
 * Turns raw byte counts from the system and process queries into log text and decides when a
 * periodic report is due. LogMemoryStatus does the querying and printing and can be called
 * directly; UpdateMemoryReport calls it in compact form once the timer reaches the interval. The
 * interval and timer are unsynchronised file-level state, so setting and updating must stay on one
 * thread.
 */
#include "systemlib/memory_report.h"

#include "systemlib/clock.h"
#include "systemlib/memory_status.h"
#include "util/logger.h"

namespace
{

// Shifting right by 20 divides by 1,048,576 and drops the remainder, so 1,572,864 bytes print as
// 1m.
constexpr int kMebibyteShift = 20;
constexpr int kKibibyteShift = 10;

// Main thread only.
int32_t sReportInterval = 0;
// Means something only while the interval is not 0; SetMemoryReportInterval resets it when
// reporting starts.
cTimer sReportTimer;

// Returns long long because the system lines print with %lld; the type must match the format.
long long Mebibytes(uint64_t bytes)
{
    return static_cast<long long>(bytes >> kMebibyteShift);
}

// Matches %u in the process lines. 32 bits of mebibytes reach 4 PiB, far above a process's address
// space.
unsigned ProcessMebibytes(uint64_t bytes)
{
    return static_cast<unsigned>(bytes >> kMebibyteShift);
}

// Used for the pool quotas, printed with a k suffix; 32 bits of kibibytes reach 4 TiB.
unsigned ProcessKibibytes(uint64_t bytes)
{
    return static_cast<unsigned>(bytes >> kKibibyteShift);
}

} // namespace

void LogMemoryStatus(bool compact)
{
    // Leaves before any query, so a call made without a logger costs nothing.
    if (gLogger == nullptr)
        return;
    SystemMemoryStatus sys;
    // The result is not needed: the query clears the struct first, so after a failure the system
    // part is still printed, with zeros.
    QuerySystemMemoryStatus(sys);
    const long load = static_cast<long>(sys.loadPercent);
    if (compact)
        gLogger->Printf(LogLevel_Normal, LogChannel_General,
                        "[SYSMEM]%ld%% - PH:%lldm/%lldm PG:%lldm/%lldm VRT:%lldm/%lldm XM:%lldm", load,
                        Mebibytes(sys.availablePhysical), Mebibytes(sys.totalPhysical),
                        Mebibytes(sys.availablePageFile), Mebibytes(sys.totalPageFile), Mebibytes(sys.availableVirtual),
                        Mebibytes(sys.totalVirtual), Mebibytes(sys.availableExtendedVirtual));
    else
        gLogger->Printf(LogLevel_Normal, LogChannel_General,
                        "\nSystem Memory:\n\tMemory Load: %ld%%\n\tAvailable Physical Memory: %lldm/%lldm\n\tAvailable "
                        "Page File: %lldm/%lldm\n\tAvailable Virtual Memory: %lldm/%lldm\n\tAvailable Extended "
                        "Virtual Memory: %lldm",
                        load, Mebibytes(sys.availablePhysical), Mebibytes(sys.totalPhysical),
                        Mebibytes(sys.availablePageFile), Mebibytes(sys.totalPageFile), Mebibytes(sys.availableVirtual),
                        Mebibytes(sys.totalVirtual), Mebibytes(sys.availableExtendedVirtual));

    ProcessMemoryCounters p;
    // Without process figures only the system part, already logged above, appears.
    if (!QueryProcessMemoryCounters(p))
        return;
    if (compact)
        gLogger->Printf(LogLevel_Normal, LogChannel_General,
                        "[PRCMEM]PWS:%um WS:%um PPU:%uk PU %uk PNU:%uk NU:%uk PF:%um PPF:%um",
                        ProcessMebibytes(p.peakWorkingSet), ProcessMebibytes(p.workingSet),
                        ProcessKibibytes(p.quotaPeakPagedPool), ProcessKibibytes(p.quotaPagedPool),
                        ProcessKibibytes(p.quotaPeakNonPagedPool), ProcessKibibytes(p.quotaNonPagedPool),
                        ProcessMebibytes(p.pagefileUsage), ProcessMebibytes(p.peakPagefileUsage));
    else
        gLogger->Printf(LogLevel_Normal, LogChannel_General,
                        "\nProcess Memory:\n\tPeak Working Set Size: %um\n\tWorking Set Size: %um\n\tQuota Peak Page "
                        "Pool Usage: %uk\n\tQuota Page Pool Usage: %uk\n\tQuota Peak Non Paged Pool Usage:%uk\n\tQuota "
                        "Non Paged Pool Usage: %uk\n\tPage File Usage: %um\n\tPeak Page File Usage: %um",
                        ProcessMebibytes(p.peakWorkingSet), ProcessMebibytes(p.workingSet),
                        ProcessKibibytes(p.quotaPeakPagedPool), ProcessKibibytes(p.quotaPagedPool),
                        ProcessKibibytes(p.quotaPeakNonPagedPool), ProcessKibibytes(p.quotaNonPagedPool),
                        ProcessMebibytes(p.pagefileUsage), ProcessMebibytes(p.peakPagefileUsage));
}

void SetMemoryReportInterval(int32_t seconds)
{
    // Only the step from off to on restarts the timer. Changing 60 to 10 after 30 seconds keeps
    // the elapsed time, so the next update reports at once.
    if (sReportInterval == 0 && seconds != 0)
        sReportTimer.Reset();
    sReportInterval = seconds;
}

int32_t GetMemoryReportInterval()
{
    return sReportInterval;
}

void UpdateMemoryReport()
{
    if (sReportInterval == 0)
        return;
    // A negative interval is below any elapsed time, so this holds on every call.
    if (sReportTimer.GetElapsedSeconds() >= static_cast<float>(sReportInterval))
    {
        // The next interval counts from this frame, not from the moment the report was due: with
        // 10 seconds and a frame at 10.3, the next report comes no earlier than 20.3.
        sReportTimer.Reset();
        LogMemoryStatus(true);
    }
}
