#pragma once
// The readers of "anim.bin" and "build.bin". Both files come from data packages and mods, so every count and
// length is checked against the header totals and the bytes left before anything is allocated or read.

#include <cstdint>
#include <string>

namespace zarn
{
class Stream;
}

class AnimManager;
struct AnimationFile;

enum class AnimFileStatus
{
    Loaded,
    // Not an anim file at all: the folder simply has no animations.
    WrongMagic,
    // Short, or a count beyond its totals or the bytes left; error says which.
    Damaged,
};

enum class BuildFileStatus
{
    Loaded,
    // Not a build file: the empty build stays attached.
    WrongMagic,
    Damaged,
    // The vertex list is shorter than its count.
    VertexDataShort,
    // Readable, but its content cannot be drawn (materials, vertex ranges); error says why.
    Refused,
};

// Fills the file's animations from the stream's position on. The names block goes to the manager's name
// table when there is a manager.
AnimFileStatus ReadAnimFile(zarn::Stream& stream, AnimationFile& file, AnimManager* manager, std::string& error);

// Fills the file's build, which the caller has attached, from the stream's position on.
BuildFileStatus ReadBuildFile(zarn::Stream& stream, AnimationFile& file, AnimManager* manager, std::string& error);

// The packed forms of an element's fields.
uint8_t PackColourChannel(float channel);
// Four floats in the file's order alpha, blue, green, red to the bytes red, green, blue, alpha.
uint32_t PackFileColour(const float abgr[4]);
uint16_t PackTexCoord(float value);
