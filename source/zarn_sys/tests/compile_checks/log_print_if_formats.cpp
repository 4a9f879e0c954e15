// Compiled by the tests with one CASE defined: case 0 must compile, every other one must be refused by the
// format check of zarn::LogPrintIf.

#include "zarn_sys/log_print.h"

#include <cstddef>
#include <cstdint>
#include <cinttypes>

void Calls([[maybe_unused]] const char* text, [[maybe_unused]] int number, [[maybe_unused]] long wide,
           [[maybe_unused]] double real, [[maybe_unused]] void* pointer, [[maybe_unused]] size_t size,
           [[maybe_unused]] uint64_t big)
{
#if CASE == 0
    zarn::LogPrintIf(1, "%s %d %ld %f %p %% %5.2f %*d %zu %" PRIu64 " %c %-8s %x\n", text, number, wide, real,
                     pointer, real, number, number, size, big, 'c', text, 7u);
    zarn::LogPrintIf(1, "no arguments, 100%%\n");
    zarn::LogPrintIf(1, "%p %s\n", text, static_cast<char*>(nullptr));
#elif CASE == 1
    zarn::LogPrintIf(1, "%s %d\n", number, text);
#elif CASE == 2
    zarn::LogPrintIf(1, "%d\n");
#elif CASE == 3
    zarn::LogPrintIf(1, "%d\n", number, number);
#elif CASE == 4
    zarn::LogPrintIf(1, "%d\n", wide);
#elif CASE == 5
    zarn::LogPrintIf(1, "%s\n", pointer);
#elif CASE == 6
    zarn::LogPrintIf(1, "%f\n", number);
#elif CASE == 7
    zarn::LogPrintIf(1, "%n\n", &number);
#elif CASE == 8
    zarn::LogPrintIf(1, text);
#endif
}
