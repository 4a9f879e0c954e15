#pragma once
// What the asset tools share around their work: a failure is one line on standard error and exit code 1, so
// that the build stops at the asset that broke.

#include <cstdio>
#include <string>

namespace zarnassets
{

inline int ToolFailure(const char* tool, const std::string& reason)
{
    std::fprintf(stderr, "%s: %s\n", tool, reason.c_str());
    return 1;
}

} // namespace zarnassets
