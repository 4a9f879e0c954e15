#pragma once
// Which texts the program takes as an ini file it wrote (or a player edited), before the ini reader sees them.

#include <cstddef>

// True when every line is blank, a comment, a section header or holds a '=', and the text holds no zero
// byte. The ini reader skips other lines and stops at a zero byte, so such a file would be read only in part
// and a later save would drop the rest.
bool IsWellFormedIniText(const char* text, size_t length);
