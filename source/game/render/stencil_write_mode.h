#pragma once
// How a scene item writes the stencil buffer; a test and a write never apply to the same item.

#include <cstdint>

enum class StencilWriteMode : int32_t
{
    Off = 0,
    Write = 1, // the item's stencil reference
    Clear = 2, // 0, the value the buffer is cleared to
};
