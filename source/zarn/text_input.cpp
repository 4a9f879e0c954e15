/*
 * Passes text entry and the Num Lock query straight on to SDL.
 */
#include "zarn/text_input.h"

#include <SDL.h>

namespace zarn
{

void StartTextInput()
{
    SDL_StartTextInput();
}

void StopTextInput()
{
    SDL_StopTextInput();
}

bool IsNumLockOn()
{
    return (SDL_GetModState() & KMOD_NUM) != 0;
}

} // namespace zarn
