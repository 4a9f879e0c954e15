/*
 * InitSys stores its caller's thread id for IsInitThread; before that no running thread matches.
 */
#include "zarn_sys/init_sys.h"

#include "zarn_sys/atomic_file.h"

namespace zarn
{

std::thread::id sInitThread;

void InitSys()
{
    sInitThread = std::this_thread::get_id();
    InitAtomicRename();
}

bool IsInitThread()
{
    return std::this_thread::get_id() == sInitThread;
}

} // namespace zarn
