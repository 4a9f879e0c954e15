// What the host can send a client as its sole-occupant circles: the "Sole Occupants Blob" of the client's own
// room (the room number is taken from the bytes, so every input reaches the circles). Whatever the bytes are,
// the reader refuses them or takes no more circles than they hold, each a finite number (a half float's top
// exponent decodes as a number below 2^17, not as an infinity).

#include "networklib/network_sole_occupants.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    const uint16_t room = size >= 2 ? uint16_t(data[0] << 8 | data[1]) : 0;
    std::vector<NetworkSoleOccupants::Circle> circles;
    const auto result = NetworkSoleOccupants::ParseCircles(bytes, room, circles, nullptr);
    if (result != NetworkSoleOccupants::ReadResult::Circles && !circles.empty())
        std::abort();
    if (circles.size() * 48 > size * 8)
        std::abort();
    for (const NetworkSoleOccupants::Circle& circle : circles)
        for (float value : {circle.centerX, circle.centerY, circle.radius})
            if (!(std::fabs(value) < 131072.0f))
                std::abort();
    return 0;
}
