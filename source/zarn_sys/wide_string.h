#pragma once
// Conversions between the engine's UTF-8 strings and 16-bit (UTF-16) strings, the form Windows file calls
// and path fingerprints work on. Code points above U+FFFF become surrogate pairs, so nothing is lost.

#include <string>

namespace zarn
{

// Malformed UTF-8 (stray or missing continuation bytes, overlong forms, surrogates, values above U+10FFFF)
// gives an empty result, ok false and a log line.
std::u16string Utf8ToWide(const std::string& text, bool* ok = nullptr);
// An unpaired surrogate gives an empty result, ok false and a log line.
std::string WideToUtf8(const std::u16string& text, bool* ok = nullptr);

} // namespace zarn
