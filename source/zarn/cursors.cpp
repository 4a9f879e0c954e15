#include "zarn/cursors.h"

#include <SDL.h>

#include <map>
#include <string>

namespace
{
std::map<std::string, SDL_Cursor*> sCursors;
}

namespace zarninternal
{

bool AddSystemCursor(const char* name, int sdlSystemCursor)
{
    SDL_Cursor* cursor = SDL_CreateSystemCursor(static_cast<SDL_SystemCursor>(sdlSystemCursor));
    if (cursor == nullptr)
        return false;
    SDL_Cursor*& slot = sCursors[name];
    if (slot != nullptr)
        SDL_FreeCursor(slot);
    slot = cursor;
    return true;
}

void FreeAllCursors()
{
    for (auto& [name, cursor] : sCursors)
        SDL_FreeCursor(cursor);
    sCursors.clear();
}

} // namespace zarninternal
