#include "zarn/crash_handlers.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace
{

std::atomic<zarninternal::PureCallHandler> sPureCallHandler{nullptr};

} // namespace

namespace zarninternal
{

void SetPureCallHandler(PureCallHandler handler)
{
    sPureCallHandler.store(handler);
}

} // namespace zarninternal

// Overrides the C++ runtime's own, which would only print and abort.
extern "C" void __cxa_pure_virtual()
{
    if (zarninternal::PureCallHandler handler = sPureCallHandler.load())
        handler(__builtin_return_address(0));
    static const char kMessage[] = "pure virtual method called\n";
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof(kMessage) - 1);
    std::abort();
}
