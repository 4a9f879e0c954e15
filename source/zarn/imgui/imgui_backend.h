#pragma once
// The back end's one instance, shared by its files.

#include "platform/gfx/bgfx.h"

#include <array>
#include <cstdint>

namespace bx
{
struct AllocatorI;
}
struct ImGuiContext;
struct ImFont;

namespace zarninternal
{

struct ImguiBackend
{
    ImGuiContext* context = nullptr;
    bx::AllocatorI* allocator = nullptr;
    bgfx::VertexLayout layout;
    bgfx::ProgramHandle program = BGFX_INVALID_HANDLE;
    bgfx::ProgramHandle imageProgram = BGFX_INVALID_HANDLE;
    bgfx::TextureHandle fontTexture = BGFX_INVALID_HANDLE;
    bgfx::UniformHandle sampler = BGFX_INVALID_HANDLE;
    bgfx::UniformHandle imageLod = BGFX_INVALID_HANDLE;
    std::array<ImFont*, 2> fonts{};
    bgfx::ViewId view = 63;
    // The modifier keys held, a bit each from left Alt (bit 0) to right GUI (bit 7): both keys of a pair drive
    // one ImGui modifier, which is released only when neither is held.
    uint8_t modifierKeysHeld = 0;
};

ImguiBackend& GetImguiBackend();

} // namespace zarninternal
