// TheNet's rows of the sample scene's network start: how this run was started, what became of it, and whether
// the character walks its fixed path. They go with that start.

#include "networklib/network_lua_proxy_rows.h"

#include "networklib/network_manager.h"
#include "networklib/network_sample_start.h"
#include "zarn/command_line_options.h"

namespace
{

const NetworkSampleStart* SampleStart()
{
    return gNetworkManager != nullptr ? gNetworkManager->GetSampleStart() : nullptr;
}

// "host", "join", or nothing for a run without a sample start.
int GetSampleStart(lua_State* L)
{
    NetworkProxySelf(L);
    const NetworkSampleStart* start = SampleStart();
    if (start == nullptr || start->GetMode() == NetworkSampleStart::Mode::None)
        return 0;
    lua_pushstring(L, start->GetMode() == NetworkSampleStart::Mode::Host ? "host" : "join");
    return 1;
}

int GetSampleStatus(lua_State* L)
{
    NetworkProxySelf(L);
    const NetworkSampleStart* start = SampleStart();
    if (start == nullptr)
        return 0;
    lua_pushstring(L, start->GetStatus().c_str());
    return 1;
}

int IsSampleWalk(lua_State* L)
{
    NetworkProxySelf(L);
    lua_pushboolean(L, gCommandLineOptions.mSampleWalk ? 1 : 0);
    return 1;
}

} // namespace

extern const luaL_Reg kNetworkProxySampleRows[] = {
    {"GetSampleStart", &GetSampleStart},
    {"GetSampleStatus", &GetSampleStatus},
    {"IsSampleWalk", &IsSampleWalk},
    {nullptr, nullptr},
};
