/*
 * Converts float colour channels to the bytes the scene look stores.
 */
#include "simlib/scene_look.h"

#include <algorithm>

namespace
{

uint8_t ChannelByte(float value)
{
    const float scaled = value * 255.0f + 0.5f;
    // NaN falls to 0 with the lower clamp.
    if (!(scaled > 0.0f))
        return 0;
    // Clamped before the cast, since converting an out-of-range float is undefined: 1.0 scales to
    // 255.5 and gives 255.
    return uint8_t(std::min(scaled, 255.0f));
}

} // namespace

SceneLookColor ColorFromFloats(float r, float g, float b)
{
    return SceneLookColor{ChannelByte(r), ChannelByte(g), ChannelByte(b), 255};
}

SceneLookColor ColorFromFloats(float r, float g, float b, float a)
{
    return SceneLookColor{ChannelByte(r), ChannelByte(g), ChannelByte(b), ChannelByte(a)};
}
