#pragma once
// The process's backbone: start-up in its fixed order, the main loop, and shutdown in its fixed order.

#include <cstdint>

enum StartupError : int32_t
{
    StartupError_None = 0,
    StartupError_SdlInit = 1,
    StartupError_CreateWindow = 2,
    StartupError_Graphics = 3,
    StartupError_Platform = 6,
};

// The program's main function: 1 after a failed start-up, otherwise 0.
int Main(int argc, char** argv);
// Brings up SDL, the window, the graphics layer, the engine and the game; 0 or a StartupError.
int32_t InitApplication(int argc, char** argv);
