#pragma once
// The OpenGL back end on a hidden window of SDL's offscreen driver, for the tests that read real frames back.
// SDL's video stays up for the whole process: Mesa's driver keeps memory until it is unloaded, and unloading
// it would hide that memory's origin from the leak check.

#include "platform/gfx/bgfx.h"

#include <SDL.h>

#include <cstdlib>
#include <string>

namespace gfxtest
{

struct OffscreenGl
{
    SDL_Window* window = nullptr; // the caller's to destroy, also when the start failed
    bool started = false;
    bool skip = false;   // this machine has no OpenGL at all
    std::string problem; // why it did not start
};

inline OffscreenGl StartOffscreenGl(const char* title, uint16_t width, uint16_t height, bgfx::CallbackI* callback)
{
    static const bool sVideo = []
    {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }();
    OffscreenGl gl;
    if (!sVideo)
    {
        gl.skip = true;
        gl.problem = std::string("no SDL video: ") + SDL_GetError();
        return gl;
    }
    // As the game's window: the depth and stencil let a frame be drawn straight into it.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    gl.window = SDL_CreateWindow(title, 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (gl.window == nullptr)
    {
        gl.skip = true;
        gl.problem = std::string("no OpenGL window: ") + SDL_GetError();
        return gl;
    }
    bgfx::Init init;
    init.type = bgfx::RendererType::OpenGL;
    init.platformData.nwh = gl.window;
    init.resolution.width = width;
    init.resolution.height = height;
    init.callback = callback;
    gl.started = bgfx::init(init);
    if (!gl.started)
    {
        // Only a machine that cannot make any GL context at all may skip.
        SDL_GLContext probe = SDL_GL_CreateContext(gl.window);
        gl.skip = probe == nullptr;
        gl.problem = gl.skip ? std::string("no OpenGL context: ") + SDL_GetError()
                             : std::string("bgfx::init failed with a working GL context");
        if (probe != nullptr)
            SDL_GL_DeleteContext(probe);
    }
    return gl;
}

} // namespace gfxtest
