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

// Opens the next view on the render target, its rectangle the whole target, cleared by the mode with the
// colour (0xRRGGBBAA): 0 nothing, 2 colour, 3 depth and stencil, 1 or any other everything. One target is
// pushed at a time.
void PushRenderTarget(uint32_t renderTargetId, int32_t clearMode, uint32_t clearColor);
// Opens the next view on the back buffer ("Resolve"), cleared, with the back-buffer rectangle of this frame.
void PopRenderTarget();
// The rectangle of the current view; while no render target is pushed also the back buffer's for the frame.
void SetViewRect(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
// Camera matrices (column-major, 16 floats each) for the current view and every view opened after it.
void SetViewTransform(const float* view, const float* projection);
// Scissor rectangles of the current view, rows from the top; all zeros on top draws unscissored. A rectangle
// is clipped by the view rectangle at each draw, not by the rectangles below it.
void PushScissor(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
void PopScissor();
// Draws the staged state with the program on the current view; unless keepState, every uniform takes its
// default again at the next draw.
void Submit(uint32_t programId, uint32_t depth = 0, bool keepState = false);
// Copies a 2D colour texture of exactly the current view's size over the view, in place of drawing it as an
// unblended quad: the same pixels for far less work. False, and nothing happens, where the back end has no
// copies or the sizes differ; the caller then draws.
bool CopyToView(uint32_t textureId);
// The current view clears depth to the far plane (1) and nothing has been submitted into it since it was opened:
// over its rectangle the depth holds that clear alone.
bool ViewDepthHoldsItsFarClear();

} // namespace zarn

namespace zarninternal
{

// The pushed render target's id, -1 when none.
int32_t GetCurrentRenderTarget();
// Draws submitted since the process started: a pass that leaves it unchanged drew nothing.
uint64_t GetSubmitCount();
uint16_t GetCurrentView();
// The frame step's reset: back to view 0, no scissors, no saved back-buffer rectangle.
void ResetViewsForFrame();
// Identity camera matrices, given to every view opened from now on.
void ResetViewTransforms();

} // namespace zarninternal
