#pragma once
// The OpenGL back end on a hidden window of SDL's offscreen driver, for the tests that read real frames back.
// SDL's video stays up once started here; a test that stops SDL (to run its own video on another driver) takes
// it down, and the next start brings it up again.

#include "platform/gfx/bgfx.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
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

// SDL's video on the offscreen driver, started unless it runs already. False with the problem when it cannot
// start (skip: this machine has none) or runs on another driver (a test that did not stop its own).
inline bool StartOffscreenVideo(bool& skip, std::string& problem)
{
    skip = false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::strcmp(driver, "offscreen") == 0)
        return true;
    if (driver != nullptr)
    {
        problem = std::string("SDL's video runs on the ") + driver + " driver, not the offscreen one";
        return false;
    }
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
        return true;
    skip = true;
    problem = std::string("no SDL video: ") + SDL_GetError();
    return false;
}

inline OffscreenGl StartOffscreenGl(const char* title, uint16_t width, uint16_t height, bgfx::CallbackI* callback)
{
    OffscreenGl gl;
    if (!StartOffscreenVideo(gl.skip, gl.problem))
        return gl;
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
