// The engine's log-output hook for the asset tools, which link the engine's string hash and with it the
// logger: what the engine would log goes to standard error.

#include "zarn_sys/log_print.h"

#include <cstdio>

namespace zarn
{
void CB_LogOutput(const char* text)
{
    std::fputs(text, stderr);
}
} // namespace zarn
