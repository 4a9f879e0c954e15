#pragma once
// The window standing in for a frame buffer made ZARN_FRAME_BUFFER_FRAME_ONLY. In the usual frame the world is
// drawn into such a frame buffer, whose colour is then copied over the whole back buffer, and the back buffer
// copied into the window at present: two full-screen passes a software rasteriser runs as draws. When the frame
// lets it, its views of that frame buffer and of the back buffer are drawn straight into the window instead, the
// copy and the present's copy become nothing, and every pixel the player sees is the one the copies would have
// left. The frame buffer's textures then keep what they held, and the back buffer's own contents are undefined
// after the present, as under a flip-model swap chain.
//
// A frame stands in only when nothing in it can tell: see FindWindowStandIn. The window must have the back
// buffer's size, depth 24 and stencil 8, and clip control, so that drawing with the window's rows counted from
// the top rasterises every pixel as our top-row-first targets do (the fill rule's ties included).

#include "platform/gfx/context.h"

#include <cstdint>
#include <vector>

namespace zarn::gfx
{

struct cWindowStandIn
{
    uint16_t frameBuffer = bgfx::kInvalidHandle; // kInvalidHandle: the frame takes the copies
    uint16_t colour = bgfx::kInvalidHandle;
    uint16_t depth = bgfx::kInvalidHandle;
    uint32_t copy = UINT32_MAX; // the place in the frame's order of the copy of colour into the back buffer
    bool backBuffer = false; // the back buffer's views draw into the window, and the present is the swap alone

    bool Valid() const { return frameBuffer != bgfx::kInvalidHandle; }
};

// Whether the window can stand in this frame, and for which frame buffer. It can when the frame copies the colour
// of a frame-only frame buffer F (a colour and a depth-stencil of 24 and 8 bits, of the back buffer's size, shared
// with no other frame buffer) over the whole back buffer, and
// - F's first view of the frame clears all its planes over all of it, and every view of F comes before that copy;
// - no back-buffer view before the copy draws, and none between F's first and last views clears;
// - nothing in the frame samples or copies F's textures but that copy, and nothing else is copied into F or the
//   back buffer;
// - the frame asks for no screenshot and skips no draws: the window has no alpha plane;
// - no draw into F or the back buffer blends with the destination's alpha, and none runs a program whose fragment
//   stage reads its window position (`readsPosition`, by program handle): the window's rows run the other way.
//
// When no frame buffer can be stood in for, the back buffer alone can (`backBuffer` set, no frame buffer): when
// the frame asks for no screenshot and skips no draws, a view of the back buffer clears all its planes over all
// of it before any draw into it, nothing is copied into it, and none of its draws blends with the destination's
// alpha or reads its window position.
cWindowStandIn FindWindowStandIn(const cFrame& frame, const cContext& context, const std::vector<bool>& readsPosition,
                                 uint32_t backWidth, uint32_t backHeight);

// Whether anything in the frame reads the colour or depth of `standIn` (sampled, copied, screenshotted) before a
// view of it clears all its planes over all of it.
bool ReadsBeforeFullClear(const cFrame& frame, const cContext& context, const cWindowStandIn& standIn);

// Whether a fragment stage's source reads its window position (gl_FragCoord) or a derivative along y.
bool ReadsWindowPosition(const std::string& fragmentSource);

// For tests: the window's pixels as the player sees them, read before each present, rows top first, B G R A with
// the alpha the window keeps; and whether the frame was drawn straight into the window, and in which form.
struct cWindowReadback
{
    uint32_t width = 0;
    uint32_t height = 0;
    bool drawnStraight = false;
    bool frameBufferDrawnStraight = false; // a frame-only frame buffer's views too, not the back buffer's alone
    std::vector<uint8_t> bgra;
};
// Null stops the reading.
void SetWindowReadback(cWindowReadback* readback);
cWindowReadback* WindowReadback();

// Every frame takes the copies (true), or stands in where it can (false, the default).
void SetWindowCopiesForced(bool forced);
bool WindowCopiesForced();

} // namespace zarn::gfx
