#pragma once
// Reads the uniform declarations of a GLSL 3.30 shader for its uniform table, and gives the source the
// OpenGL back end compiles: comments blanked (lines kept) and the binding qualifiers of compute-read buffers
// taken out, since GLSL 3.30 has none; the layer binds those buffers by the stage recorded instead.

#include "platform/gfx/shader_container.h"

#include <string>

namespace zarn::shaderc
{

struct ScanResult
{
    std::vector<gfx::ShaderUniform> uniforms;
    std::vector<gfx::ShaderBuffer> buffers;
    std::string source;
};

// False with a message (naming the line) for declarations the layer cannot serve.
bool ScanGlsl(const std::string& text, ScanResult& out, std::string& error);

} // namespace zarn::shaderc
