#pragma once
// The ".tex" texture file, told apart by its first four bytes: "QTEX" files of raw pixel data (version 1) or
// with an image container (versions 2 and 3), "PLAX" reference records that draw with the pixels of another
// texture file, and bare image containers (DDS, KTX). File bytes are untrusted: sizes, counts and lengths
// are checked against what the stream holds and what the graphics layer takes before anything is read or
// allocated, and a file that does not hold what it describes gives no texture.

#include "zarn/textures.h"
#include "zarn_sys/stream.h"

#include <memory>

namespace zarninternal
{

// The texture in the stream (read from its start), or null. A reference record queues the texture file it
// names for the loading thread; such a record may not name itself or another reference record, and with
// referenceRecordsAllowed false (the data of a file that a record names) a record is refused altogether.
// Init thread only: it creates bgfx textures and registers texture ids.
std::unique_ptr<Texture> ReadTextureFile(zarn::Stream& stream, const char* name, bool referenceRecordsAllowed = true);

// The image container from the stream's position to its end, or null.
std::unique_ptr<Texture> ReadImageContainer(zarn::Stream& stream);

} // namespace zarninternal
