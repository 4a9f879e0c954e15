/*
 * Turns a failed check into a counted log entry with a shortened source path. The count is atomic,
 * so it stays right when checks fail on several threads.
 */
#include "zarn_net/common/net_assert.h"

#include "zarn_sys/log_print.h"

#include <atomic>

namespace zarn
{

namespace
{
std::atomic<unsigned> sNetAssertCount{0};
} // namespace

std::string_view NetAssertSourcePath(std::string_view file)
{
    constexpr std::string_view kRoot = "source/";
    size_t start = 0;
    // The last "source/" that begins a path component wins: "/source/a/source/b.cpp" becomes
    // "source/b", while "resource/" is passed over. With no match the path is kept from its start.
    for (size_t at = file.find(kRoot); at != std::string_view::npos; at = file.find(kRoot, at + 1))
        if (at == 0 || file[at - 1] == '/')
            start = at;
    std::string_view path = file.substr(start);
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a folder name and cuts nothing.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
        path = path.substr(0, dot);
    return path;
}

void ReportNetAssert(const char* file, int line, const char* message)
{
    sNetAssertCount.fetch_add(1, std::memory_order_relaxed);
    const std::string_view path = NetAssertSourcePath(file != nullptr ? file : "");
    // The view has no terminator at its end, hence the explicit length.
    LogPrint("Assert Failed: %.*s, line %d:\n", int(path.size()), path.data(), line);
    if (message != nullptr)
        LogPrint("%s\n", message);
}

unsigned GetNetAssertCount()
{
    return sNetAssertCount.load(std::memory_order_relaxed);
}

} // namespace zarn
