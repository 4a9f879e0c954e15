#pragma once
// An RGBA picture in memory, rows top first, and the reading of PNG (and JPEG) files into one.

#include <cstdint>
#include <string>
#include <vector>

namespace zarnassets
{

struct Image
{
    uint32_t width = 0;
    uint32_t height = 0;
    // width * height pixels of the bytes R, G, B, A.
    std::vector<uint8_t> rgba;

    const uint8_t* Pixel(uint32_t x, uint32_t y) const { return &rgba[(size_t(y) * width + x) * 4]; }
    uint8_t* Pixel(uint32_t x, uint32_t y) { return &rgba[(size_t(y) * width + x) * 4]; }
};

// Pictures larger than this on a side are refused: nothing the game draws needs them, and a damaged header
// must not make the tools allocate gigabytes.
constexpr uint32_t kMaxImageSide = 8192;

// False with a reason when the bytes are no picture stb_image reads or the picture is too large.
bool DecodeImage(const std::string& bytes, Image& out, std::string& error);
bool ReadImageFile(const std::string& path, Image& out, std::string& error);

// Whole files in and out; false with a reason on failure.
bool ReadWholeFile(const std::string& path, std::string& out, std::string& error);
bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string& error);

} // namespace zarnassets
