#pragma once
// Debug assertions in scripts ("dbassert(...)") cost nothing in this program: their calls are blanked out
// of the source before it is compiled. Every character of a call becomes a space except line breaks, so
// line numbers in error messages stay those of the file.

#include <cstddef>
#include <string>

// False (out untouched) when the text holds no "dbassert"; else out is the text with every call blanked,
// from the word through its matching ')' (to the end of the text when the ')' never comes). A "dbassert"
// not followed by '(' (blanks and tabs between are allowed) stays as it is.
bool StripDbAssertCalls(const char* buffer, size_t length, std::string& out);
