#pragma once
// printf-style lines for the shared network log, as the lobby service and the Discord session write them.

class NetLogger;

// Nothing without a logger; lines are cut at 1023 bytes. verbose lines go to the super-verbose level.
void LogNetLine(NetLogger* logger, bool verbose, const char* format, ...) __attribute__((format(printf, 3, 4)));
