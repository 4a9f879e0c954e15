/*
 * Judges file names from scripts by their text alone, without asking the file system.
 */
#include "simlib/lua_path_check.h"

#include <cstring>

bool IsScriptPathAllowed(const char* path)
{
    if (path == nullptr)
        return false;
    if (path[0] == '/' || path[0] == '\\' || std::strchr(path, ':') != nullptr)
        return false;
    int depth = 0;
    const char* segment = path;
    while (true)
    {
        const char* end = segment;
        while (*end != '\0' && *end != '/' && *end != '\\')
            ++end;
        const size_t length = size_t(end - segment);
        if (length == 2 && segment[0] == '.' && segment[1] == '.')
        {
            // Depth is checked at each step, not just at the end: "a/../../x" passes through 1, 0
            // and -1 and is allowed, while "../../a/b" is refused on reaching -2.
            if (--depth < -1)
                return false;
        }
        else if (length > 0 && !(length == 1 && segment[0] == '.'))
        {
            // Empty segments and "." leave the depth unchanged, so "a//./b" counts as two levels.
            ++depth;
        }
        if (*end == '\0')
            return true;
        segment = end + 1;
    }
}

bool IsPlainFileName(const char* name)
{
    if (name == nullptr || name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    return std::strpbrk(name, "/\\:") == nullptr;
}
