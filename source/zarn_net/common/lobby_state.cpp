/*
 * Checks the form of join codes and masks them for log lines; null is accepted by both functions.
 */
#include "zarn_net/common/lobby_state.h"

namespace zarn
{

bool IsValidJoinCode(const char* code)
{
    if (code == nullptr)
        return false;
    int count = 0;
    for (; code[count] != '\0'; ++count)
    {
        const char c = code[count];
        // The count is tested as well, so a longer string is refused at its sixth character and
        // not scanned to its end.
        if (count >= 5 || !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return count == 5;
}

const char* JoinCodeForLog(const char* code)
{
    return code == nullptr || code[0] == '\0' ? "none" : "<hidden>";
}

} // namespace zarn
