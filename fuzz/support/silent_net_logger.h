#pragma once
// A network log that drops every line: the fuzz targets run millions of inputs whose lines nobody reads.

#include "zarn_net/common/net_logger.h"

class SilentNetLogger final : public NetLogger
{
protected:
    void Write(NetLogLevel, const char*) override {}
};
