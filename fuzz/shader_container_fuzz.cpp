// Compiled-shader containers on arbitrary bytes, through the reader and the GPU layer: a container either
// reads, writes back to the same container, and makes a shader whose uniforms can be listed and which can be
// linked into a program, or it is refused; never a crash or a read outside the bytes.
// Input: two bytes giving how many of the rest are the vertex container; the fragment container follows.

#include "platform/gfx/bgfx.h"
#include "platform/gfx/shader_container.h"
#include "zarn_sys/init_sys.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

bool SameContainer(const zarn::gfx::ShaderContainer& a, const zarn::gfx::ShaderContainer& b)
{
    if (a.stage != b.stage || a.source != b.source || a.uniforms.size() != b.uniforms.size() ||
        a.buffers.size() != b.buffers.size())
        return false;
    for (size_t i = 0; i < a.uniforms.size(); ++i)
        if (a.uniforms[i].name != b.uniforms[i].name || a.uniforms[i].type != b.uniforms[i].type ||
            a.uniforms[i].num != b.uniforms[i].num)
            return false;
    for (size_t i = 0; i < a.buffers.size(); ++i)
        if (a.buffers[i].name != b.buffers[i].name || a.buffers[i].stage != b.buffers[i].stage)
            return false;
    return true;
}

// What the reader makes of the bytes must be what it reads again once written.
void CheckRoundTrip(const std::vector<uint8_t>& bytes)
{
    zarn::gfx::ShaderContainer read;
    std::string error;
    if (!zarn::gfx::ReadShaderContainer(bytes.data(), uint32_t(bytes.size()), read, error))
        return;
    const std::vector<uint8_t> written = zarn::gfx::WriteShaderContainer(read);
    zarn::gfx::ShaderContainer again;
    if (!zarn::gfx::ReadShaderContainer(written.data(), uint32_t(written.size()), again, error) ||
        !SameContainer(read, again))
        std::abort();
}

bgfx::ShaderHandle MakeShader(const std::vector<uint8_t>& bytes)
{
    const bgfx::ShaderHandle shader = bgfx::createShader(bgfx::copy(bytes.data(), uint32_t(bytes.size())));
    if (bgfx::isValid(shader))
    {
        bgfx::UniformHandle uniforms[64];
        const uint16_t count = bgfx::getShaderUniforms(shader, uniforms, 64);
        (void)count;
    }
    return shader;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool sReady = []
    {
        zarn::InitSys();
        return bgfx::init(bgfx::Init{});
    }();
    if (!sReady || size < 2)
        return 0;
    const size_t split = std::min<size_t>(size_t(data[0]) | size_t(data[1]) << 8, size - 2);
    // Exactly sized copies, so that any read past either container is caught.
    const std::vector<uint8_t> vertexBytes(data + 2, data + 2 + split);
    const std::vector<uint8_t> fragmentBytes(data + 2 + split, data + size);
    CheckRoundTrip(vertexBytes);
    CheckRoundTrip(fragmentBytes);

    const bgfx::ShaderHandle vertex = MakeShader(vertexBytes);
    const bgfx::ShaderHandle fragment = MakeShader(fragmentBytes);
    // The program takes both shaders: made or refused, it lets go of them.
    const bgfx::ProgramHandle program = bgfx::createProgram(vertex, fragment, true);
    if (bgfx::isValid(program))
        bgfx::destroy(program);
    // Frees what the graphics layer was handed and the handles destroyed.
    bgfx::frame();
    return 0;
}
