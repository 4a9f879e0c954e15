#pragma once
// What the machines of the process tests share: their line protocol on standard input and output, and the
// log that prints each line as "log <line>".

#include "platform/steam/broker_protocol.h"
#include "platform/steam/hex_digit.h"
#include "zarn_net/common/net_event.h"
#include "zarn_net/common/net_logger.h"

#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace peerlines
{

class PrintingLogger final : public NetLogger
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

inline std::vector<uint8_t> FromHex(const std::string& text)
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

inline std::string ToHex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char part[3];
    for (const uint8_t byte : bytes)
    {
        std::snprintf(part, sizeof(part), "%02x", byte);
        text += part;
    }
    return text;
}

inline std::string Escaped(const std::vector<uint8_t>& bytes)
{
    return steam::broker::Escape(std::string(bytes.begin(), bytes.end()));
}

// "event <type> <connection>", with the channel and text of a message, the blob and text of a blob ("(empty)"
// when it has none), the code of an error; "stats <hex>" for statistics.
inline void PrintEvent(const NetEvent& event)
{
    switch (event.mType)
    {
    case NetEventType_DataReceived:
        std::printf("event DataReceived %d %u %s\n", event.mConnectionID, unsigned(event.mChannel),
                    Escaped(event.mData).c_str());
        break;
    case NetEventType_BlobDataUpdated:
        std::printf("event BlobDataUpdated %d %u %s\n", event.mConnectionID, unsigned(event.mBlobID),
                    event.mData.empty() ? "(empty)" : Escaped(event.mData).c_str());
        break;
    case NetEventType_Error:
        std::printf("event Error %d %d\n", event.mErrorCode, event.mConnectionID);
        break;
    case NetEventType_ConnectionStats:
        std::printf("stats %s\n", ToHex(event.mData).c_str());
        break;
    default:
        std::printf("event %s %d\n", zarn::NetEventTypeToString(event.mType), event.mConnectionID);
        break;
    }
}

// Runs every whole line that standard input holds within the wait; false once the input has ended.
inline bool ReadCommands(std::string& pending, int waitMilliseconds, const std::function<void(const std::string&)>& run)
{
    pollfd input{0, POLLIN, 0};
    if (poll(&input, 1, waitMilliseconds) <= 0)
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

} // namespace peerlines
