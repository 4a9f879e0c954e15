/*
 * Puts the engine's microsecond time behind the NetClock interface, as one shared object made on
 * first use.
 */
#include "zarn_net/util/net_clock.h"

#include "systemlib/clock.h"

namespace
{

class EngineNetClock final : public NetClock
{
public:
    int64_t NowMicroseconds() const override { return zarn::GetTimeMicroseconds(); }
};

} // namespace

const NetClock& SystemNetClock()
{
    static const EngineNetClock sClock;
    return sClock;
}
