// The back end's draw step: ImGui's draw lists through transient buffers, one encoder a list, one submit a
// command, each with its texture, blend state and scissor.

#include "zarn/imgui/imgui_backend.h"
#include "zarn/imgui/imgui_compat.h"
#include "zarn/imgui/zarn_imgui.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr uint64_t kImguiStateWrite = BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A | BGFX_STATE_MSAA;
constexpr uint64_t kImguiStateBlend =
    BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_SRC_ALPHA, BGFX_STATE_BLEND_INV_SRC_ALPHA);

// A left-handed orthographic projection, columns first, as bgfx takes it.
void MakeOrthographic(float* out, float left, float right, float bottom, float top, float nearPlane, float farPlane,
                      bool homogeneousDepth)
{
    std::memset(out, 0, sizeof(float) * 16);
    out[0] = 2.0f / (right - left);
    out[5] = 2.0f / (top - bottom);
    out[10] = (homogeneousDepth ? 2.0f : 1.0f) / (farPlane - nearPlane);
    out[12] = (left + right) / (left - right);
    out[13] = (top + bottom) / (bottom - top);
    out[14] = homogeneousDepth ? (nearPlane + farPlane) / (nearPlane - farPlane) : nearPlane / (nearPlane - farPlane);
    out[15] = 1.0f;
}

struct ImguiDrawTexture
{
    bgfx::TextureHandle texture;
    bgfx::ProgramHandle program;
    bool blend;
    uint8_t mip;
};

// An identifier whose handle names no live texture draws as the font; a mip level beyond the texture's last one
// is lowered to it.
ImguiDrawTexture ResolveTexture(const zarninternal::ImguiBackend& backend, const void* id)
{
    const uint64_t bits = zarn::ImguiTextureBits(id);
    ImguiDrawTexture result{backend.fontTexture, backend.program, true, 0};
    if (bits == 0)
        return result;
    const bgfx::TextureHandle handle = {uint16_t(bits & 0xFFFF)};
    const bgfx::TextureInfo* info = bgfx::getTextureInfo(handle);
    if (info == nullptr)
        return result;
    result.texture = handle;
    result.blend = (bits & zarn::kImguiTextureBlend) != 0;
    const uint8_t lastMip = info->numMips > 0 ? uint8_t(info->numMips - 1) : 0;
    result.mip = std::min(uint8_t((bits >> zarn::kImguiMipShift) & 0xFF), lastMip);
    if (result.mip != 0)
        result.program = backend.imageProgram;
    return result;
}

// The scissor of a clip rectangle in framebuffer pixels; false when nothing of it is on the framebuffer.
bool ClipToScissor(const ImVec4& clip, int32_t width, int32_t height, uint16_t scissor[4])
{
    // Written so that a NaN coordinate fails the test.
    if (!(clip.x < float(width) && clip.y < float(height) && clip.z >= 0.0f && clip.w >= 0.0f))
        return false;
    const float x = std::max(clip.x, 0.0f);
    const float y = std::max(clip.y, 0.0f);
    const float right = std::min(clip.z, 65535.0f);
    const float bottom = std::min(clip.w, 65535.0f);
    // An empty scissor would mean the whole target to the GPU layer.
    if (!(right - x >= 1.0f && bottom - y >= 1.0f))
        return false;
    scissor[0] = uint16_t(x);
    scissor[1] = uint16_t(y);
    scissor[2] = uint16_t(uint16_t(right) - scissor[0]);
    scissor[3] = uint16_t(uint16_t(bottom) - scissor[1]);
    return scissor[2] > 0 && scissor[3] > 0;
}

} // namespace

namespace zarninternal
{

void ImguiRenderDrawData(const ImDrawData* data)
{
    const ImguiBackend& backend = GetImguiBackend();
    if (data == nullptr || backend.context == nullptr)
        return;
    const float scaledWidth = data->DisplaySize.x * data->FramebufferScale.x;
    const float scaledHeight = data->DisplaySize.y * data->FramebufferScale.y;
    // Also false for NaN, so the conversions below stay defined.
    if (!(scaledWidth >= 1.0f && scaledHeight >= 1.0f && scaledWidth < 65536.0f && scaledHeight < 65536.0f))
        return;
    const int32_t width = int32_t(scaledWidth);
    const int32_t height = int32_t(scaledHeight);

    const bgfx::ViewId view = backend.view;
    bgfx::setViewName(view, "ImGui");
    bgfx::setViewMode(view, bgfx::ViewMode::Sequential);
    const bgfx::Caps* caps = bgfx::getCaps();
    float projection[16];
    const float x = data->DisplayPos.x;
    const float y = data->DisplayPos.y;
    MakeOrthographic(projection, x, x + data->DisplaySize.x, y + data->DisplaySize.y, y, 0.0f, 1000.0f,
                     caps != nullptr && caps->homogeneousDepth);
    bgfx::setViewTransform(view, nullptr, projection);
    bgfx::setViewRect(view, 0, 0, uint16_t(width), uint16_t(height));

    const ImVec2 clipOffset = data->DisplayPos;
    const ImVec2 clipScale = data->FramebufferScale;
    for (int n = 0; n < data->CmdListsCount; ++n)
    {
        const ImDrawList* list = data->CmdLists[n];
        const uint32_t numVertices = uint32_t(list->VtxBuffer.Size);
        const uint32_t numIndices = uint32_t(list->IdxBuffer.Size);
        // What does not fit this frame's transient buffers is dropped, with every later list.
        if (bgfx::getAvailTransientVertexBuffer(numVertices, backend.layout) != numVertices ||
            (numIndices != 0 && bgfx::getAvailTransientIndexBuffer(numIndices) != numIndices))
            break;
        bgfx::TransientVertexBuffer vertices;
        bgfx::TransientIndexBuffer indices;
        bgfx::allocTransientVertexBuffer(&vertices, numVertices, backend.layout);
        bgfx::allocTransientIndexBuffer(&indices, numIndices);
        if (numVertices != 0)
            std::memcpy(vertices.data, list->VtxBuffer.Data, numVertices * sizeof(ImDrawVert));
        if (numIndices != 0)
            std::memcpy(indices.data, list->IdxBuffer.Data, numIndices * sizeof(ImDrawIdx));

        bgfx::Encoder* encoder = bgfx::begin();
        for (const ImDrawCmd& command : list->CmdBuffer)
        {
            if (command.UserCallback != nullptr)
            {
                // The reset marker is a value, not a function.
                if (command.UserCallback != ImDrawCallback_ResetRenderState)
                    command.UserCallback(list, &command);
                continue;
            }
            if (command.ElemCount == 0)
                continue;
            const ImguiDrawTexture texture = ResolveTexture(backend, command.TextureId);
            const ImVec4 clip((command.ClipRect.x - clipOffset.x) * clipScale.x,
                              (command.ClipRect.y - clipOffset.y) * clipScale.y,
                              (command.ClipRect.z - clipOffset.x) * clipScale.x,
                              (command.ClipRect.w - clipOffset.y) * clipScale.y);
            uint16_t scissor[4];
            if (!ClipToScissor(clip, width, height, scissor))
                continue;
            if (texture.mip != 0)
            {
                const float lod[4] = {float(texture.mip), 1.0f, 0.0f, 0.0f};
                encoder->setUniform(backend.imageLod, lod);
            }
            encoder->setState(kImguiStateWrite | (texture.blend ? kImguiStateBlend : 0));
            encoder->setScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
            encoder->setTexture(0, backend.sampler, texture.texture);
            const uint32_t vertexOffset = std::min(command.VtxOffset, numVertices);
            encoder->setVertexBuffer(0, &vertices, vertexOffset, numVertices - vertexOffset);
            encoder->setIndexBuffer(&indices, command.IdxOffset, command.ElemCount);
            encoder->submit(view, texture.program, 0, BGFX_DISCARD_ALL);
        }
        bgfx::end(encoder);
    }
}

} // namespace zarninternal
