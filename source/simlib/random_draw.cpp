#include "simlib/random_draw.h"

namespace zarn
{

namespace
{

uint64_t NextWord64(cMersenneTwister& engine)
{
    const uint64_t high = engine.Next();
    const uint64_t low = engine.Next();
    return (high << 32) | low;
}

} // namespace

double RandomUnitDouble(cMersenneTwister& engine)
{
    const double first = double(engine.Next());
    const double second = double(engine.Next());
    return (first + second * 4294967296.0) / 18446744073709551616.0;
}

uint64_t RandomBelow(cMersenneTwister& engine, uint64_t count)
{
    if (count == 0)
        return NextWord64(engine);

    // Multiply and reject: the high half of word * count is the result; the low half tells whether this
    // word falls in the few that would favour some results over others.
    if (count <= (uint64_t(1) << 32))
    {
        uint64_t product = uint64_t(engine.Next()) * count;
        uint64_t low = product & 0xFFFFFFFFu;
        if (low < count)
        {
            const uint64_t threshold = ((uint64_t(1) << 32) - count) % count;
            while (low < threshold)
            {
                product = uint64_t(engine.Next()) * count;
                low = product & 0xFFFFFFFFu;
            }
        }
        return product >> 32;
    }

    unsigned __int128 product = (unsigned __int128)NextWord64(engine) * count;
    uint64_t low = uint64_t(product);
    if (low < count)
    {
        const uint64_t threshold = (0 - count) % count;
        while (low < threshold)
        {
            product = (unsigned __int128)NextWord64(engine) * count;
            low = uint64_t(product);
        }
    }
    return uint64_t(product >> 64);
}

} // namespace zarn
