// Lobby chat messages as any member may send them, through the kick message reader: no crash and no read
// outside the message; only the first 128 bytes count; a kick names an endpoint that writes back to a message
// the reader takes again for the same recipient.

#include "platform/steam/steam_client.h"
#include "zarn_net/lobby/kick_message.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    steam::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The bytes in a block of their own, so that a read past the message is caught.
    const std::vector<uint8_t> message(data, data + size);
    IPEndpoint recipient;
    const KickMessageRead read = ReadKickMessage(message.data(), message.size(), recipient);
    if (read != KickMessageRead::Kick)
    {
        if (!recipient.IsEmpty())
            std::abort();
    }
    if (size > kKickMessageReadLimit)
    {
        IPEndpoint cut;
        if (ReadKickMessage(message.data(), kKickMessageReadLimit, cut) != read || cut != recipient)
            std::abort();
    }
    if (read != KickMessageRead::Kick)
        return 0;
    std::vector<uint8_t> written;
    WriteKickMessage(recipient, written);
    IPEndpoint again;
    if (ReadKickMessage(written.data(), written.size(), again) != KickMessageRead::Kick || again != recipient)
        std::abort();
    return 0;
}
