#pragma once
// Writes animation folders' "anim.bin" and "build.bin" for any format version: the asset tools write the
// sample characters with it, and tests, benchmarks and fuzz seeds make the exact bytes a case needs. Totals
// left at -1 are counted from the records; a set value is written as it is, to make files whose header does
// not match their body.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zarnassets
{

struct AnimFileElement
{
    uint32_t symbol = 0;
    uint32_t symbolFrame = 0;
    uint32_t layer = 0;
    // In the file's channel order: alpha, blue, green, red.
    float mult[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float add[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float transform[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
};

struct AnimFileFrame
{
    float x = 0.0f, y = 0.0f, w = 10.0f, h = 10.0f;
    std::vector<uint32_t> events;
    std::vector<AnimFileElement> elements;
};

struct AnimFileAnim
{
    std::string name;
    uint8_t facingMask = 255;
    uint32_t bank = 0;
    float frameRate = 30.0f;
    std::vector<AnimFileFrame> frames;
};

using FileNames = std::vector<std::pair<uint32_t, std::string>>;

struct AnimFileData
{
    uint32_t version = 5;
    std::vector<AnimFileAnim> anims;
    FileNames names;
    int64_t elementTotal = -1;
    int64_t frameTotal = -1;
};

struct BuildFileFrame
{
    uint32_t frameNumber = 0;
    uint32_t duration = 1;
    float x = 0.0f, y = 0.0f, w = 20.0f, h = 20.0f;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    uint32_t legacyA = 7;
    uint32_t legacyB = 9;
};

struct BuildFileSymbol
{
    uint32_t hash = 0;
    std::vector<BuildFileFrame> frames;
};

struct BuildFileVertex
{
    float x = 0.0f, y = 0.0f, z = 0.0f, u = 0.0f, v = 0.0f, w = 0.0f;
};

struct BuildFileData
{
    uint32_t version = 6;
    std::string name = "hero";
    std::vector<std::string> materials{"hero-0.tex"};
    std::vector<BuildFileSymbol> symbols;
    std::vector<BuildFileVertex> vertices;
    // Records of the legacy block that files of version 4 and below carry.
    uint32_t legacyCount = 0;
    FileNames names;
    int64_t frameTotal = -1;
};

std::string WriteAnimFile(const AnimFileData& file);
std::string WriteBuildFile(const BuildFileData& file);

} // namespace zarnassets
