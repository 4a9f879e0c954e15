#pragma once
// The engine's bgfx views, handed out one frame at a time: view 0 is the back buffer; every render target
// pushed or popped opens the next view. Also the view rectangle, the camera matrices, the scissor stacks of
// the views and the submission of one draw. Init thread only.

#include <cstdint>

namespace zarn
{

struct ViewRect
{
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

void SetViewRect(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
void PushScissor(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
void PopScissor();
// Draws the staged state with the program on the current view; unless keepState, every uniform takes its
// default again at the next draw.
void Submit(uint32_t programId, uint32_t depth = 0, bool keepState = false);

} // namespace zarn

namespace zarninternal
{

// The pushed render target's id, -1 when none.
int32_t GetCurrentRenderTarget();
uint16_t GetCurrentView();
// The frame step's reset: back to view 0, no scissors, no saved back-buffer rectangle.
void ResetViewsForFrame();
// Identity camera matrices, given to every view opened from now on.
void ResetViewTransforms();

} // namespace zarninternal
