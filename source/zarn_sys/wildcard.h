#pragma once
// Wildcard patterns of file listings: '*' matches any run of characters, '?' one character.

namespace zarn
{

// The package rule: letters match exactly, "**" matches no empty name, and a '*' in the name is taken by a
// '*' of the pattern as a plain character.
bool WildcardMatch(const char* pattern, const char* name);

// The disk listing rule: as WildcardMatch, but letters match without regard to case and "*.*" matches
// every name, with or without a dot.
bool WildcardMatchDiskName(const char* pattern, const char* name);

} // namespace zarn
