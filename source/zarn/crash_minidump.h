#pragma once
// The crash dump: a small text file of our own format (the signal, the faulting address, the registers, the
// raw stack addresses and the loaded modules) beside the log, named after the product and the crash time.
// Written from the crash handler: fixed buffers and plain system calls only.

#include <cstddef>
#include <cstdint>

namespace zarn
{

// What the crash handlers know of a crash.
struct CrashInfo
{
    int32_t signal = 0;            // 0 for terminate, pure calls and allocation failures
    int32_t code = 0;              // the signal's si_code
    uint64_t address = 0;          // the faulting address, or where the handler was called from
    const void* context = nullptr; // the thread's ucontext_t when a signal brought us here
};

// "<folder><product>_CRASH_<seconds, 15 digits>.dmp", and for a later attempt in the same second
// "..._<attempt>.dmp". The text is cut to 259 characters; false when it had to be cut.
bool BuildMinidumpPath(char* out, size_t size, const char* folder, const char* product, int64_t unixTime,
                       uint32_t attempt);
// Creates a new dump file in the folder, never replacing an older one. On success the path is in outPath
// and "Crash Minidump written to %s." is logged; otherwise outPath is empty and the failure is logged.
void WriteCrashMinidump(const CrashInfo* info, const char* folder, const char* product, char* outPath, size_t outSize);

} // namespace zarn
