// Fuzz targets do not link the game: engine output is dropped.
#include "zarn_sys/log_print.h"

namespace zarn
{
void CB_LogOutput(const char*) {}
} // namespace zarn
