#include "zarn/pref_path.h"

#include <SDL.h>

#include <cstring>

namespace
{
char sPrefPath[4096] = {};
}

namespace zarn
{

const char* GetPrefPath(const char* organisation, const char* application)
{
    if (sPrefPath[0] != '\0')
        return sPrefPath;
    char* path = SDL_GetPrefPath(organisation, application);
    // A path cut to fit would name another folder: one that does not fit is not taken.
    if (path != nullptr && std::strlen(path) < sizeof(sPrefPath))
        std::memcpy(sPrefPath, path, std::strlen(path) + 1);
    SDL_free(path);
    return sPrefPath;
}

} // namespace zarn
