#pragma once
// The agreements file ("AGREEMENTS:settings.ini"): where it is, what it holds and how the consent value reads.
// Whether its text is taken at all is the ini rule of systemlib/ini_text.h.

#include <cstddef>

namespace agreements
{

constexpr const char* kPath = "AGREEMENTS:settings.ini";
// The name the settings registry finds the document by.
constexpr const char* kRegistryName = "agreements";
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

} // namespace agreements
