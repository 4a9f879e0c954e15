#pragma once
// What the main logger wrote so far, read back through the logger itself: it closes its file (so nothing
// is left in a write buffer), reads it whole and reopens it for appending.

#include "util/logger.h"

#include <algorithm>
#include <string>
#include <vector>

namespace systemlibtest
{

inline std::string LoggedText(cLogger* logger = gLogger)
{
    std::vector<uint8_t> bytes;
    if (logger != nullptr)
        logger->ReadLogFile(bytes);
    std::string text(bytes.begin(), bytes.end());
    if (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

// The logged texts without their time stamps, the file's header skipped.
inline std::vector<std::string> LoggedLines(cLogger* logger = gLogger)
{
    const std::string file = LoggedText(logger);
    std::vector<std::string> lines;
    size_t start = file.find('\n');
    start = start == std::string::npos ? file.size() : start + 1;
    for (size_t end; (end = file.find('\n', start)) != std::string::npos; start = end + 1)
    {
        const std::string line = file.substr(start, end - start);
        const size_t stamp = line.find("]: ");
        lines.push_back(stamp == std::string::npos ? line : line.substr(stamp + 3));
    }
    return lines;
}

inline size_t CountLogged(const std::string& text)
{
    const std::vector<std::string> lines = LoggedLines();
    return size_t(std::count(lines.begin(), lines.end(), text));
}

inline bool Logged(const std::string& text)
{
    return CountLogged(text) > 0;
}

// The logged lines without the load timings, which every successful resource load writes.
inline std::vector<std::string> LoggedLinesWithoutLoadTimes()
{
    std::vector<std::string> lines;
    for (const std::string& line : LoggedLines())
        if (line.find(" Resource ") == std::string::npos || line.find(" loaded in ") == std::string::npos)
            lines.push_back(line);
    return lines;
}

} // namespace systemlibtest
