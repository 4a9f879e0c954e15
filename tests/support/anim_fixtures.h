#pragma once
// Animation folders' "anim.bin" and "build.bin" for tests, benchmarks and fuzz seeds, written by the asset
// tools' own writer, and a few ready-made folders.

#include "assets/anim_files.h"
#include "assets/byte_writer.h"

#include <cstdint>
#include <string>

namespace zarntest
{

using AnimFixtureElement = zarnassets::AnimFileElement;
using AnimFixtureFrame = zarnassets::AnimFileFrame;
using AnimFixtureAnim = zarnassets::AnimFileAnim;
using FixtureNames = zarnassets::FileNames;
using AnimFixture = zarnassets::AnimFileData;
using BuildFixtureFrame = zarnassets::BuildFileFrame;
using BuildFixtureSymbol = zarnassets::BuildFileSymbol;
using BuildFixtureVertex = zarnassets::BuildFileVertex;
using BuildFixture = zarnassets::BuildFileData;

inline std::string WriteAnimFixture(const AnimFixture& fixture)
{
    return zarnassets::WriteAnimFile(fixture);
}
inline std::string WriteBuildFixture(const BuildFixture& fixture)
{
    return zarnassets::WriteBuildFile(fixture);
}

// Little-endian fields, for bytes a case writes by hand.
inline void AppendFixtureU32(std::string& out, uint32_t value)
{
    out += zarnassets::ByteWriter().U32(value).data;
}
inline void AppendFixtureF32(std::string& out, float value)
{
    out += zarnassets::ByteWriter().F32(value).data;
}

// A folder's worth: an animation of frameCount frames of elementsPerFrame elements each in the bank, and a
// build whose symbols each carry one frame of six vertices.
AnimFixture MakeAnimFixture(const std::string& name, uint32_t bank, uint32_t frameCount, uint32_t elementsPerFrame);
BuildFixture MakeBuildFixture(const std::string& name, uint32_t symbolCount);

// A folder's worth to draw: a build of that name whose one symbol (hash symbol) is two triangles over
// (-half, -half)..(half, half) showing the whole of its one material, the build's y pointing down the
// material's rows; and an animation "idle" in the bank of one frame that shows that symbol.
BuildFixture MakeSquareBuildFixture(const std::string& name, const std::string& material, uint32_t symbol, float half);
AnimFixture MakeSquareAnimFixture(uint32_t bank, uint32_t symbol);

} // namespace zarntest
