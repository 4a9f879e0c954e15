/*
 * Reads and writes whole files as byte strings, and turns picture bytes into RGBA pixels through
 * stb_image. ReadImageFile joins the two: the file's bytes go from ReadWholeFile to DecodeImage.
 * On failure a function returns false with the reason in error, and the picture or text it was to
 * fill stays as it was.
 */
#include "assets/image.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// Static, so that a program that also carries stb_image's implementation (a test reading its PNGs) links.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#include <stb_image.h>

namespace zarnassets
{

bool DecodeImage(const std::string& bytes, Image& out, std::string& error)
{
    // The upper bound keeps the size within the int that stb_image takes as a length.
    if (bytes.empty() || bytes.size() > size_t(INT32_MAX))
    {
        error = "no picture data";
        return false;
    }
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    // Only the header is read here, so an oversized picture is refused before memory for its
    // pixels is taken.
    if (stbi_info_from_memory(data, length, &width, &height, &channels) == 0)
    {
        error = std::string("not a picture: ") + stbi_failure_reason();
        return false;
    }
    if (width <= 0 || height <= 0 || uint32_t(width) > kMaxImageSide || uint32_t(height) > kMaxImageSide)
    {
        error = "picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is out of range";
        return false;
    }
    // The 4 asks for RGBA whatever the file holds, so a picture of 2 x 3 pixels gives 24 bytes.
    stbi_uc* pixels = stbi_load_from_memory(data, length, &width, &height, &channels, 4);
    if (pixels == nullptr)
    {
        error = std::string("picture cannot be decoded: ") + stbi_failure_reason();
        return false;
    }
    out.width = uint32_t(width);
    out.height = uint32_t(height);
    out.rgba.assign(pixels, pixels + size_t(width) * size_t(height) * 4);
    stbi_image_free(pixels);
    return true;
}

bool ReadImageFile(const std::string& path, Image& out, std::string& error)
{
    std::string bytes;
    if (!ReadWholeFile(path, bytes, error))
        return false;
    if (!DecodeImage(bytes, out, error))
    {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& out, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        error = path + ": cannot be opened";
        return false;
    }
    std::ostringstream text;
    // An empty file sets the fail bit of text, not of file, so it reads as an empty string.
    text << file.rdbuf();
    if (file.bad())
    {
        error = path + ": cannot be read";
        return false;
    }
    out = text.str();
    return true;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string& error)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ignored;
    // A failure here is not reported, because opening the file below then fails too.
    if (!folder.empty())
        std::filesystem::create_directories(folder, ignored);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so that a full disk shows in the test below.
    file.close();
    if (!file)
    {
        error = path + ": cannot be written";
        return false;
    }
    return true;
}

} // namespace zarnassets
