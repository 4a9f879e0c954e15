#pragma once
// The rules of the agreements file ("AGREEMENTS:settings.ini"): which texts the program takes as a file of
// its own, and how the consent value reads.

#include <cstddef>

namespace agreements
{

constexpr const char* kPath = "AGREEMENTS:settings.ini";
constexpr const char* kConsentSection = "DATA COLLECTION";
constexpr const char* kConsentKey = "enabled";
constexpr const char* kMetricsSection = "METRICS";
constexpr const char* kCachedTokenKey = "cached_jwt";

enum class Consent
{
    Given,
    Refused,
    // Neither a yes nor a no: not taken as consent.
    Unrecognised,
};

// A value starting with '1', 't', 'y' or "on" is a yes; one starting with '0', 'f', 'n' or "of" a no (letters
// in either case); anything else, the empty text too, is neither.
Consent ReadConsent(const char* value);

// True when every line is blank, a comment, a section header or holds a '=', and the text holds no zero
// byte. The ini reader skips other lines and stops at a zero byte, so such a file would be read only in part
// and a later save would drop the rest.
bool IsWellFormed(const char* text, size_t length);

} // namespace agreements
