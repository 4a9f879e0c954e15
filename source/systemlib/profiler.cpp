#include "systemlib/profiler.h"

// Zones are recorded once the profiler exists; until then a scope costs nothing.
cProfileScope::cProfileScope(const char*, const char*, int) {}
cProfileScope::~cProfileScope() {}
