#pragma once
// Precondition checks of the file layer, streams and readers. A failed check is reported and execution
// continues; the macro yields the condition so the site can take its own failure path:
//     if (!ZARN_CHECK(m_canWrite)) return 0;

namespace zarn
{
void ReportCheckFailure(const char* expression, const char* file, int line);
// Failed checks since start; tests read it to see a precondition fire.
unsigned GetCheckFailureCount();
} // namespace zarn

#define ZARN_CHECK(expr) ((expr) ? true : (::zarn::ReportCheckFailure(#expr, __FILE__, __LINE__), false))
