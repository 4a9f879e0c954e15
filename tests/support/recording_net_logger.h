#pragma once
// A transport log that keeps the lines it was given (as written, line feed and all), for tests that look at
// what was logged.

#include "zarn_net/common/net_logger.h"

#include <algorithm>
#include <string>
#include <vector>

namespace zarntest
{

class RecordingNetLogger final : public NetLogger
{
public:
    std::vector<std::string> lines;
    size_t Count(const std::string& line) const { return size_t(std::count(lines.begin(), lines.end(), line)); }
    size_t CountMentioning(const std::string& text) const
    {
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

protected:
    void Write(NetLogLevel, const char* line) override { lines.push_back(line); }
};

} // namespace zarntest
