// The ImGui back end's draw step on the recording GPU back end: a frame of 200 draw commands through Render,
// against the same vertices and indices submitted through the GPU layer directly with the same state, scissor
// and texture. The font atlas is built once, at creation, whatever the number of frames.

#include "zarn/imgui/imgui_compat.h"
#include "zarn/imgui/zarn_imgui.h"

#include "platform/gfx/bgfx.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{

// Each benchmark owns a Backend, whose constructor starts the GPU layer and the ImGui back end and
// records one frame of clipped rectangles. The timed loops replay that recorded draw data, so
// building it stays out of the times. One loop hands it to the back end, the other copies the
// buffers and submits command by command, and both end each iteration with a GPU frame.
constexpr int kCommands = 200;

// 200 filled rectangles, each under its own clip rectangle, so each is a command of its own.
void BuildCommands()
{
    ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
    zarn::ImguiBeginFrame(63);
    ImDrawList* list = ImGui::GetForegroundDrawList();
    for (int i = 0; i < kCommands; ++i)
    {
        // Twenty to a row: i = 47 gives column 7 and row 2, so x = 420 and y = 120. The last, i =
        // 199, ends at 1200 by 600, inside the display.
        const float x = float(i % 20) * 60.0f;
        const float y = float(i / 20) * 60.0f;
        list->PushClipRect(ImVec2(x, y), ImVec2(x + 50, y + 50));
        list->AddRectFilled(ImVec2(x, y), ImVec2(x + 60, y + 60), 0xFF00FF00 + uint32_t(i));
        list->PopClipRect();
    }
    ImGui::EndFrame();
    ImGui::Render();
}

struct Backend
{
    // The commands need the ImGui context, so they are built last; the destructor takes ImGui down
    // while the GPU layer still runs.
    Backend()
    {
        bgfx::Init init;
        init.type = bgfx::RendererType::Direct3D11;
        bgfx::init(init);
        zarn::ImguiCreate(18.0f);
        BuildCommands();
    }
    ~Backend()
    {
        zarn::ImguiDestroy();
        bgfx::shutdown();
    }
};

void BM_ImguiRender200Commands(benchmark::State& state)
{
    Backend backend;
    const ImDrawData* data = ImGui::GetDrawData();
    // Read after creation, so the counter below shows only atlas builds made inside the loop.
    const uint32_t builds = zarninternal::ImguiFontAtlasBuilds();
    for (auto _ : state)
    {
        zarninternal::ImguiRenderDrawData(data);
        bgfx::frame();
    }
    state.counters["commands"] = double(data->CmdLists[0]->CmdBuffer.Size);
    state.counters["atlas_builds_during_run"] = double(zarninternal::ImguiFontAtlasBuilds() - builds);
}
BENCHMARK(BM_ImguiRender200Commands);

void BM_Direct200Commands(benchmark::State& state)
{
    Backend backend;
    const ImDrawList* list = ImGui::GetDrawData()->CmdLists[0];
    bgfx::VertexLayout layout;
    // Has to match ImDrawVert, since the vertices are copied in whole: 8 bytes of position, 8 of
    // texture coordinates and 4 of colour make 20.
    layout.begin()
        .add(bgfx::Attrib::Position, 2, bgfx::AttribType::Float)
        .add(bgfx::Attrib::TexCoord0, 2, bgfx::AttribType::Float)
        .add(bgfx::Attrib::Color0, 4, bgfx::AttribType::Uint8, true)
        .end();
    const bgfx::ProgramHandle program = zarninternal::ImguiProgram(false);
    const bgfx::UniformHandle sampler = zarninternal::ImguiSampler();
    const bgfx::TextureHandle texture = zarninternal::ImguiFontTexture();
    const uint64_t stateWord = BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A | BGFX_STATE_MSAA | BGFX_STATE_BLEND_ALPHA;
    for (auto _ : state)
    {
        // Transient buffers last one frame, so each iteration allocates and fills them again.
        bgfx::TransientVertexBuffer vertices;
        bgfx::TransientIndexBuffer indices;
        bgfx::allocTransientBuffers(&vertices, layout, uint32_t(list->VtxBuffer.Size), &indices,
                                    uint32_t(list->IdxBuffer.Size));
        std::memcpy(vertices.data, list->VtxBuffer.Data, size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        std::memcpy(indices.data, list->IdxBuffer.Data, size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        bgfx::Encoder* encoder = bgfx::begin();
        for (const ImDrawCmd& command : list->CmdBuffer)
        {
            if (command.ElemCount == 0)
                continue;
            // A submit discards the state by default, so all of it is set again for each command.
            encoder->setState(stateWord);
            // ClipRect holds two corners, while the scissor wants a size: 60, 60, 110, 110 becomes
            // 60, 60, 50, 50.
            encoder->setScissor(uint16_t(command.ClipRect.x), uint16_t(command.ClipRect.y),
                                uint16_t(command.ClipRect.z - command.ClipRect.x),
                                uint16_t(command.ClipRect.w - command.ClipRect.y));
            encoder->setTexture(0, sampler, texture);
            encoder->setVertexBuffer(0, &vertices, command.VtxOffset, uint32_t(list->VtxBuffer.Size));
            encoder->setIndexBuffer(&indices, command.IdxOffset, command.ElemCount);
            encoder->submit(63, program);
        }
        bgfx::end(encoder);
        bgfx::frame();
    }
}
BENCHMARK(BM_Direct200Commands);

} // namespace
