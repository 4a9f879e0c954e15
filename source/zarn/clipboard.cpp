/*
 * Copies SDL's clipboard text into one static string and frees SDL's buffer at once, so callers
 * have nothing to release.
 */
#include "zarn/clipboard.h"

#include <SDL.h>

#include <string>

namespace
{
std::string sClipboardText;
}

namespace zarn
{

const char* GetClipboardText()
{
    char* text = SDL_GetClipboardText();
    sClipboardText = text != nullptr ? text : "";
    SDL_free(text);
    return sClipboardText.c_str();
}

void SetClipboardText(const char* text)
{
    SDL_SetClipboardText(text != nullptr ? text : "");
}

} // namespace zarn
