#pragma once
// Checks of the replication code against programming errors, reported the way the networking code reports
// them: "Assert Failed: <source>, line <n>:" on the engine log, the failed condition on a line of its own, then
// the runtime check report. Execution goes on; the macro yields the condition so the site takes its own path.
// Data from peers never reaches these: a bad index or count from the wire fails its read instead.

// Always false.
bool ReportNetworkCheckFailure(const char* source, int line, const char* condition);

#define ZARN_NET_CHECK(expr, source) ((expr) ? true : ReportNetworkCheckFailure(source, __LINE__, #expr))
