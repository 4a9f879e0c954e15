/*
 * Splits text with getline; reaching the end on the first read means no delimiter was met, so
 * nothing is appended.
 */
#include "util/split_string.h"

#include <sstream>

size_t SplitString(const std::string& text, char delimiter, std::vector<std::string>& out)
{
    std::istringstream in(text);
    std::string segment;
    std::getline(in, segment, delimiter);
    if (in.eof())
        return out.size();
    out.push_back(segment);
    while (!in.eof())
    {
        std::getline(in, segment, delimiter);
        out.push_back(segment);
    }
    return out.size();
}
