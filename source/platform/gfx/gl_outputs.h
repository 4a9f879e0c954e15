#pragma once
// The names of the outputs a fragment shader's GLSL declares, so that the OpenGL back end can ask the linked
// program where each one lands (a 3.3 context cannot list a program's outputs by itself).

#include <string>
#include <string_view>
#include <vector>

namespace zarn::gfx
{

// Every global `out` variable of the source (arrays by their name), in the order declared.
std::vector<std::string> FragmentOutputNames(std::string_view glsl);

} // namespace zarn::gfx
