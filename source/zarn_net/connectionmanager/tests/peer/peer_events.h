#pragma once
// How the transport's test machines print the events that reach them, one line each.

#include "platform/steam/broker_protocol.h"
#include "zarn_net/common/net_event.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace peerevents
{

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

} // namespace peerevents
