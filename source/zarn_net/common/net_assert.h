#pragma once
// The networking code's checks. A failed check writes "Assert Failed: <source>, line <n>:" to the engine log,
// where <source> is the file's path from the folder "source" on without its extension, then the check's own
// line when it has one, and returns: the caller goes on as its contract says. Some checks can be reached by
// what a peer sends, so a failed check never stops the program.
//
//     if (!ZARN_NET_ASSERT(index < count)) return false;

#include <string_view>

namespace zarn
{

void ReportNetAssert(const char* file, int line, const char* message = nullptr);
// Failed checks since the program started, for tests to see one fire (or none).
unsigned GetNetAssertCount();
// "/work/x/source/zarn_net/common/net_event.cpp" -> "source/zarn_net/common/net_event".
std::string_view NetAssertSourcePath(std::string_view file);

} // namespace zarn

#define ZARN_NET_ASSERT(expr) ((expr) ? true : (::zarn::ReportNetAssert(__FILE__, __LINE__), false))
#define ZARN_NET_ASSERT_MSG(expr, message)                                                                             \
    ((expr) ? true : (::zarn::ReportNetAssert(__FILE__, __LINE__, message), false))
