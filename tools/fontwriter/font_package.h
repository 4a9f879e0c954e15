#pragma once
// Writes a font folder the game reads: "font.fnt" and the pages "font0.tex".. as ".tex" files of white BGRA8
// pixels whose alpha is the distance field, either into a zip package (a path ending in ".zip", the way fonts
// ship) or into a plain folder.

#include "sdf_font.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fontwriter
{

// A version-1 ".tex" file of one mip of BGRA8 pixels, white with the given one-byte alphas (a format the
// renderer loads; it takes no one-channel ".tex" files).
std::vector<uint8_t> AlphaTexFile(int width, int height, const std::vector<uint8_t>& pixels);

// Replaces the package or fills the folder; false with the reason when a write fails.
bool WriteFontPackage(const SdfFont& font, const std::string& path, std::string& error);

} // namespace fontwriter
