#pragma once
// Pictures to ".tex" files: plain BGRA8 pixels (a version-1 file; the renderer keeps uncompressed textures
// in that byte order), or a block-compressed BC3 or BC7 mip chain in a DDS container (a version-3 file, the
// form animation builds' materials and re-atlased pages must have; the first re-atlased page is BC7's).

#include "assets/image.h"

#include <string>

namespace zarnassets
{

enum class TexEncoding
{
    Bgra8,
    Bc3,
    Bc7,
};

// False with a reason when the picture does not fit the encoding: sides above 65535 pixels, and for the
// block-compressed ones sides that are no power of two.
bool WriteTex(const Image& image, TexEncoding encoding, std::string& out, std::string& error);

// The next mip level of a picture: each pixel the mean of the 2 x 2 (or 2 x 1) pixels it covers.
Image HalveImage(const Image& image);

} // namespace zarnassets
