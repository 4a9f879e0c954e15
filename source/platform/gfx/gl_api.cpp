/*
 * Fills the table of GL function pointers by asking SDL for each name in the shared list, which
 * needs a current GL context.
 */
#include "platform/gfx/gl_api.h"

#include <SDL2/SDL.h>

namespace zarn::gfx
{

bool LoadGlApi(cGlApi& api, const char*& missing)
{
    missing = nullptr;
// Loading goes on after a miss, but the second test keeps the first missing name. The name is a
// string literal, so it stays valid for the caller.
#define ZARN_GL_LOAD(type, name)                                                                                       \
    api.name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));                                              \
    if (api.name == nullptr && missing == nullptr)                                                                     \
    {                                                                                                                  \
        missing = "gl" #name;                                                                                          \
    }
    ZARN_GL_FUNCTIONS(ZARN_GL_LOAD)
#undef ZARN_GL_LOAD
    const bool clipControl = SDL_GL_ExtensionSupported("GL_ARB_clip_control") == SDL_TRUE;
    // The extension is checked first because a non-null address alone does not prove support;
    // absence does not fail the load.
    api.ClipControl =
        clipControl ? reinterpret_cast<PFNGLCLIPCONTROLPROC>(SDL_GL_GetProcAddress("glClipControl")) : nullptr;
    return missing == nullptr;
}

} // namespace zarn::gfx
