#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Appends the segments between delimiters, reading as a line reader does: a text with no delimiter at all
// adds nothing, and a trailing delimiter adds one empty segment. Returns the vector's new size.
size_t SplitString(const std::string& text, char delimiter, std::vector<std::string>& out);
