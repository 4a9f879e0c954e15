/*
 * Writes a failed check to the engine log in two parts, then raises the runtime's own report.
 */
#include "networklib/network_check.h"

#include "zarn_sys/assert.h"
#include "zarn_sys/log_print.h"

bool ReportNetworkCheckFailure(const char* source, int line, const char* condition)
{
    zarn::LogPrint("Assert Failed: %s, line %d:", source, line);
    zarn::LogPrint("%s", condition);
    zarn::ReportCheckFailure("false", source, line);
    return false;
}
