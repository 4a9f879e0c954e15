#pragma once
// What the fuzz targets of peer input share: a broken rule aborts the run, and the network log goes nowhere.

#include "zarn_net/common/net_logger.h"

#include <cstdlib>

namespace netfuzz
{

inline void Check(bool condition)
{
    if (!condition)
        std::abort();
}

class QuietLogger final : public NetLogger
{
protected:
    void Write(NetLogLevel, const char*) override {}
};

} // namespace netfuzz
