// Queries and the text form of recorded draws.

#include "platform/gfx/draw_log.h"

#include <cinttypes>
#include <cstdio>

namespace bgfx
{

// Both functions read a draw's uniforms as the slice of the log's shared uniforms array that
// starts at uniformBegin and runs for uniformCount entries, so a draw must be used with the log
// that recorded it. The lookup scans that slice linearly and returns a pointer into the vector,
// which is valid only while the vector is unchanged. The formatter walks the same slice to build
// the text line.
const RecordedUniform* DrawLog::findUniform(const DrawRecord& draw, UniformHandle handle) const
{
    for (uint32_t i = 0; i < draw.uniformCount; ++i)
    {
        const RecordedUniform& uniform = uniforms[draw.uniformBegin + i];
        if (uniform.handle.idx == handle.idx)
        {
            return &uniform;
        }
    }
    return nullptr;
}

// Each piece is formatted into the fixed buffer and appended, so the line itself can outgrow 256
// bytes. No newline is added.
std::string formatDrawRecord(const DrawLog& log, const DrawRecord& draw)
{
    char buffer[256];
    std::string line;
    std::snprintf(buffer, sizeof(buffer),
                  "frame=%u seq=%u view=%u program=%u state=0x%016" PRIx64 " rgba=0x%08x stencil=0x%08x/0x%08x",
                  draw.frame, draw.sequence, draw.view, draw.program.idx, draw.state, draw.rgba, draw.stencilFront,
                  draw.stencilBack);
    line += buffer;
    if (draw.scissorSet)
    {
        std::snprintf(buffer, sizeof(buffer), " scissor=%u,%u,%u,%u", draw.scissor[0], draw.scissor[1], draw.scissor[2],
                      draw.scissor[3]);
        line += buffer;
    }
    else
    {
        line += " scissor=none";
    }
    std::snprintf(buffer, sizeof(buffer), " depth=%u tex=", draw.depth);
    line += buffer;
    // Stage 0 may be empty, so the comma depends on this flag: texture 5 on stage 0 and buffer 7
    // on stage 2 give "0:5/0x0,2:b7/0x1" with flags 0 and 1.
    bool first = true;
    for (uint8_t stage = 0; stage < kMaxDrawStages; ++stage)
    {
        const DrawBinding& binding = draw.bindings[stage];
        if (binding.kind == DrawBinding::None)
        {
            continue;
        }
        std::snprintf(buffer, sizeof(buffer), "%s%u:%s%u/0x%x", first ? "" : ",", stage,
                      binding.kind == DrawBinding::Buffer ? "b" : "", binding.handle, binding.flags);
        line += buffer;
        first = false;
    }
    line += " uniforms=";
    for (uint32_t i = 0; i < draw.uniformCount; ++i)
    {
        const RecordedUniform& uniform = log.uniforms[draw.uniformBegin + i];
        UniformInfo info;
        // The log keeps only the handle, so the name is looked up at formatting time.
        getUniformInfo(uniform.handle, info);
        line += i == 0 ? "" : ";";
        line += info.name[0] != '\0' ? info.name : "?";
        line += "[";
        const float* values = log.uniformValues(uniform);
        for (uint32_t v = 0; v < uniform.valueCount; ++v)
        {
            // %g keeps six significant digits, so close values can print alike.
            std::snprintf(buffer, sizeof(buffer), "%s%g", v == 0 ? "" : ",", double(values[v]));
            line += buffer;
        }
        line += "]";
    }
    return line;
}

} // namespace bgfx
