#pragma once
// The engine's Dear ImGui back end: the one ImGui context with its memory routed through an engine allocator,
// the look, the font atlas built from the fonts embedded in the executable, the translation of engine key codes
// and gamepad buttons into ImGui keys, and the drawing of ImGui's draw lists through the GPU layer on one view.
// Platform input, display size, frame time and text input are the game's business (gamelib/imgui_glue.h).
// Main thread only.
//
// ImGui texture identifiers carry an engine image: bits 0 to 15 the bgfx texture handle, bit 16 alpha blending,
// bits 24 to 31 the mip level (non-zero selects the image program, which samples exactly that level); 0 is the
// font texture, so a texture whose handle is 0 is passed with bit 17 set as well (MakeImguiTextureBits does).
// An identifier whose handle names no live texture draws with the font texture.

#include "platform/gfx/bgfx.h"

#include <cstdint>

namespace bx
{
struct AllocatorI;
}
struct ImDrawData;

namespace zarn
{

constexpr uint64_t kImguiTextureBlend = uint64_t(1) << 16;
constexpr uint64_t kImguiTextureHandleZero = uint64_t(1) << 17;
constexpr int kImguiMipShift = 24;

constexpr uint64_t MakeImguiTextureBits(uint16_t handle, bool blend, uint8_t mip)
{
    return uint64_t(handle) | (handle == 0 ? kImguiTextureHandleZero : 0) | (blend ? kImguiTextureBlend : 0) |
           (uint64_t(mip) << kImguiMipShift);
}

inline void* ImguiTextureId(uint64_t bits)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(bits));
}

inline uint64_t ImguiTextureBits(const void* id)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(id));
}

// Makes the context (destroying any earlier one first). A null allocator is a process-wide malloc/free one.
void ImguiCreate(float fontSize, bx::AllocatorI* allocator = nullptr);
void ImguiDestroy();
// Applies the input queued since the last frame, stores the view and starts ImGui's frame.
void ImguiBeginFrame(bgfx::ViewId view);
// Ends ImGui's frame and draws it.
void ImguiEndFrame();
// 0 the regular font, 1 the monospace one; the caller pops it with ImGui::PopFont.
void ImguiPushFont(int32_t font);
// Engine key codes 0 to 106 (zarn/key_codes.h); codes without an ImGui key send nothing.
void ImguiKeyEvent(int32_t key, bool down);
// Engine gamepad buttons 0 to 26 (zarn/gamepad_button.h).
void ImguiGamepadEvent(int32_t button, bool down);

} // namespace zarn

namespace zarninternal
{

// The ImGui key (ImGuiCompat::Key or ImGuiCompat::Mod) of an engine key code or gamepad button; 0 for none.
int32_t ImguiKeyOfEngineKey(int32_t key);
int32_t ImguiKeyOfGamepadButton(int32_t button);
// The draw step of ImguiEndFrame.
void ImguiRenderDrawData(const ImDrawData* data);
bool ImguiIsCreated();
bgfx::ViewId ImguiView();
bgfx::TextureHandle ImguiFontTexture();
// The default program, or the one that samples one mip level.
bgfx::ProgramHandle ImguiProgram(bool image);
bgfx::UniformHandle ImguiSampler();
bgfx::UniformHandle ImguiLodUniform();
// How many times the font atlas was rasterised since start-up.
uint32_t ImguiFontAtlasBuilds();

} // namespace zarninternal
