#pragma once
// A colour plane of a frame buffer that no draw, copy or upload has reached since its last clear still holds
// that clear: the OpenGL back end leaves such a plane out of a clear to the same colour over the same pixels (the
// bloom's source of the world target, which only a blooming symbol writes, is otherwise cleared in full every
// frame). The switch and the count are for the tests that compare this with clearing every plane.

#include <cstdint>

namespace zarn::gfx
{

// On by default; off, every clear reaches every plane it names, as before.
void SetHeldPlaneClearsLeftOut(bool leftOut);
bool HeldPlaneClearsLeftOut();
// The planes left out of clears since the process started.
uint64_t HeldPlaneClearsSkipped();
void CountHeldPlaneClearSkipped();

} // namespace zarn::gfx
