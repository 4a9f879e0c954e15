#include "zarn_sys/assert.h"

#include "zarn_sys/log_print.h"

#include <atomic>

namespace zarn
{

namespace
{
std::atomic<unsigned> sCheckFailures{0};
}

void ReportCheckFailure(const char* expression, const char* file, int line)
{
    sCheckFailures.fetch_add(1, std::memory_order_relaxed);
    // Goes through the engine print so that it works before the main logger exists.
    LogPrint("Assertion failed: %s, file %s, line %d\n", expression, file, line);
}

unsigned GetCheckFailureCount()
{
    return sCheckFailures.load(std::memory_order_relaxed);
}

} // namespace zarn
