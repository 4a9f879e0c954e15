#pragma once
// One happening of the peer-to-peer transport (a connection, a message or blob, a lobby, client or player
// change, an error), as the main thread receives it. A plain value: copies duplicate the payload.

#include <cstdint>
#include <vector>

enum NetEventType : uint32_t
{
    NetEventType_None = 0,
    NetEventType_Error = 21,
};

struct NetEvent
{
    uint32_t mType = NetEventType_None;
    int32_t mConnectionID = -1;
    uint8_t mChannel = 0;
    uint16_t mBlobID = 0;
    std::vector<uint8_t> mData;
    int32_t mErrorCode = 0;
    int32_t mClientID = 255;
    int32_t mPlayerID = 255;
};
