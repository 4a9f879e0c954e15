#include "zarn_sys/init_sys.h"

namespace zarn {

std::thread::id sInitThread;

void InitSys()
{
    sInitThread = std::this_thread::get_id();
}

bool IsInitThread()
{
    return std::this_thread::get_id() == sInitThread;
}

} // namespace zarn
