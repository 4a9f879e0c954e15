#pragma once
// A fuzz target's check of what must hold whatever the input: a failure names its line and ends the run, which
// libFuzzer reports with the input that did it.

#include <cstdio>
#include <cstdlib>

inline void FuzzCheckAt(bool condition, int line)
{
    if (condition)
        return;
    std::fprintf(stderr, "check at line %d failed\n", line);
    std::abort();
}

#define FUZZ_CHECK(condition) FuzzCheckAt((condition), __LINE__)
