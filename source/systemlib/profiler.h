#pragma once
// Scoped profiler zones. Every initialisation step and frame phase opens one; the zone names are part of
// the program's behaviour (they appear in captures).

class cProfileScope
{
public:
    cProfileScope(const char* name, const char* file, int line);
    ~cProfileScope();
    cProfileScope(const cProfileScope&) = delete;
    cProfileScope& operator=(const cProfileScope&) = delete;
};

#define ZARN_PROFILE_CONCAT2(a, b) a##b
#define ZARN_PROFILE_CONCAT(a, b) ZARN_PROFILE_CONCAT2(a, b)
#define ZARN_PROFILE_SCOPE(name) cProfileScope ZARN_PROFILE_CONCAT(profileScope_, __LINE__)(name, __FILE__, __LINE__)
