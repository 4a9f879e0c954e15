#pragma once
// Which texts the program takes as an ini file it wrote (or a player edited), before the ini reader sees them.

#include <cstddef>

// True when every line is blank, a comment, a section header ("[name]", followed by nothing or by a comment
// only) or, not opening with '[', holds a '=', and the text holds no zero byte. The ini reader skips other lines,
// drops what follows a section's ']', runs an unclosed section's name into the lines below and stops at a zero
// byte, so such a file would be read only in part and a later save would drop or garble the rest.
bool IsWellFormedIniText(const char* text, size_t length);
