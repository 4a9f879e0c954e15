#pragma once
// What the test programs that play one machine of a network game share: log lines and bytes as the lines they
// print and read ("log <line>", hexadecimal), and the commands read from standard input a frame at a time.

#include "platform/steam/hex_digit.h"
#include "zarn_net/common/net_logger.h"

#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace zarntest
{

class PrintingNetLogger final : public NetLogger
{
protected:
    void Write(NetLogLevel, const char* line) override
    {
        std::string text = line;
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        std::printf("log %s\n", text.c_str());
    }
};

// Pairs of hexadecimal digits up to the first that is none.
inline std::vector<uint8_t> BytesFromHex(const std::string& text)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
    {
        const int high = steam::internal::HexDigit(text[i]);
        const int low = steam::internal::HexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            break;
        bytes.push_back(uint8_t(high * 16 + low));
    }
    return bytes;
}

// The text after the option among the program's arguments ("--version 1.2"); null when it is not given.
inline const char* OptionValue(int argc, char** argv, const char* option)
{
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == option)
            return argv[i + 1];
    return nullptr;
}

// Waits up to the time for input and runs each whole line that came; false once standard input has ended.
inline bool RunCommandLines(std::string& pending, int timeoutMilliseconds,
                            const std::function<void(const std::string&)>& run)
{
    pollfd input{0, POLLIN, 0};
    if (poll(&input, 1, timeoutMilliseconds) <= 0)
        return true;
    char bytes[4096];
    const ssize_t count = read(0, bytes, sizeof(bytes));
    if (count <= 0)
        return false;
    pending.append(bytes, size_t(count));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;)
    {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        run(line);
    }
    return true;
}

} // namespace zarntest
