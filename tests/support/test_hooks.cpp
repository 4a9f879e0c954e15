// The game hooks the engine resolves at link time, for test programs that do not link the game: engine
// output is captured for the test to inspect and echoed to standard error.

#include "support/test_support.h"
#include "zarn_sys/log_print.h"

#include <cstdio>

namespace zarn
{
void CB_LogOutput(const char* text)
{
    zarntest::AppendCapturedLog(text);
    std::fputs(text, stderr);
}
} // namespace zarn
