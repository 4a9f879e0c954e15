#pragma once
// The GPU layer's draw state, staged one part at a time and sent whole before each draw: the GPU layer
// forgets a draw's state after submitting it, so every part staged here stays in force for the following
// draws until it is staged again. Each part keeps only its own bits. Main thread only.

#include <cstdint>

namespace zarn
{
struct Matrix4;
}

namespace DrawStateStaging
{

constexpr uint64_t kBlendMask = 0x3FFFFF000ull;
constexpr uint64_t kWriteMask = 0xFull;
constexpr uint64_t kCullMask = 0x3000000000ull;
constexpr uint64_t kDepthMask = 0x40000000F0ull;
constexpr uint64_t kPrimitiveMask = 0x7000000000000ull;
constexpr uint64_t kMultisample = 0x0100000000000000ull;

void SetBlendBits(uint64_t bits);
void SetWriteBits(uint64_t bits);
void SetCullBits(uint64_t bits);
void SetDepthBits(uint64_t bits);
void SetPrimitiveBits(uint64_t bits);
void SetStencilBits(uint32_t stencil);
// The state word SubmitState sends: every staged part with multisampling.
uint64_t GetStateWord();
uint32_t GetStencilWord();
// Sends the staged state and front stencil (no back stencil) for the next draw.
void SubmitState();
// Forgets every staged part (all zero), as at start.
void ResetStaging();

// The matrices are row-major; the GPU layer gets them transposed. The view transform goes to the engine's
// current view.
void SetWorldTransform(const zarn::Matrix4& world);
void SetViewTransform(const zarn::Matrix4& view, const zarn::Matrix4& projection);

// Values for the next draw, for a uniform id that is registered; vec3 and vec2 are padded with zeros.
void SetUniformIfValid(uint32_t uniformId, const float values[4]);
void SetUniformVec3(uint32_t uniformId, const float values[3]);
void SetUniformVec2(uint32_t uniformId, const float values[2]);

} // namespace DrawStateStaging
