#include "game/render/ground_mask_coverage.h"

#include "zarn_sys/file_system.h"
#include "zarn_sys/memory_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>

namespace
{

constexpr size_t kVersion1HeaderBytes = 15; // magic, version, format, mips, two sizes of two sides
// The four-byte formats a version-1 file names whose fourth byte is the alpha: RGBA8 (two codes) and BGRA8.
constexpr uint8_t kFourByteAlphaFormats[] = {3, 4, 24};
// Beyond this a coordinate has no whole-texel precision left: the whole axis is taken.
constexpr double kLargestCoordinate = 1.0e9;

uint16_t ReadUInt16(const uint8_t* bytes)
{
    return uint16_t(bytes[0] | bytes[1] << 8);
}

// The texels, first and count along one axis of the given size, that bilinear reads anywhere in [a, b] (either
// order), widened by half a texel on each side, can weigh. False for a coordinate that is not finite.
bool AxisFootprint(float a, float b, int32_t size, int64_t& first, int64_t& count)
{
    if (!std::isfinite(a) || !std::isfinite(b))
        return false;
    // Texel i's centre is at (i + 0.5) / size: a read at u weighs texels floor(u * size - 0.5) and the next.
    const double low = double(std::min(a, b)) * size - 1.0;
    const double high = double(std::max(a, b)) * size;
    if (std::abs(low) > kLargestCoordinate || std::abs(high) > kLargestCoordinate)
    {
        first = 0;
        count = size;
        return true;
    }
    first = int64_t(std::floor(low));
    const int64_t last = int64_t(std::floor(high)) + 1;
    count = std::min<int64_t>(last - first + 1, size);
    return true;
}

// Repeat wrapping.
int64_t Wrap(int64_t index, int32_t size)
{
    const int64_t wrapped = index % size;
    return wrapped < 0 ? wrapped + size : wrapped;
}

} // namespace

GroundMaskCoverage GroundMaskCoverage::FromTexFile(const void* bytes, size_t size)
{
    GroundMaskCoverage coverage;
    const auto* data = static_cast<const uint8_t*>(bytes);
    if (data == nullptr || size < kVersion1HeaderBytes || std::memcmp(data, "QTEX", 4) != 0 || data[4] != 1)
        return coverage;
    const uint8_t format = data[5];
    const uint8_t mips = data[6];
    const int32_t width = ReadUInt16(data + 11);
    const int32_t height = ReadUInt16(data + 13);
    if (std::find(std::begin(kFourByteAlphaFormats), std::end(kFourByteAlphaFormats), format) ==
            std::end(kFourByteAlphaFormats) ||
        mips != 1 || width == 0 || height == 0)
        return coverage;
    const size_t texels = size_t(width) * size_t(height);
    if ((size - kVersion1HeaderBytes) / 4 < texels)
        return coverage;
    coverage.mOpaque.resize(texels);
    const uint8_t* pixels = data + kVersion1HeaderBytes;
    for (size_t i = 0; i < texels; ++i)
        coverage.mOpaque[i] = pixels[i * 4 + 3] == 255 ? 1 : 0;
    coverage.mWidth = width;
    coverage.mHeight = height;
    return coverage;
}

GroundMaskCoverage GroundMaskCoverage::FromFile(const char* name)
{
    if (name == nullptr)
        return {};
    const std::unique_ptr<zarn::MemoryStream> file = zarn::OpenReadStreamToMemory(name);
    if (file == nullptr || file->GetLength() <= 0)
        return {};
    return FromTexFile(file->GetData(), size_t(file->GetLength()));
}

bool GroundMaskCoverage::IsOpaqueOver(const zarn::Vector2& uv1, const zarn::Vector2& uv2) const
{
    if (IsEmpty())
        return false;
    int64_t firstColumn = 0, columns = 0, firstRow = 0, rows = 0;
    if (!AxisFootprint(uv1.x, uv2.x, mWidth, firstColumn, columns) ||
        !AxisFootprint(uv1.y, uv2.y, mHeight, firstRow, rows))
        return false;
    for (int64_t row = 0; row < rows; ++row)
    {
        const uint8_t* line = mOpaque.data() + size_t(Wrap(firstRow + row, mHeight)) * size_t(mWidth);
        for (int64_t column = 0; column < columns; ++column)
            if (line[Wrap(firstColumn + column, mWidth)] == 0)
                return false;
    }
    return true;
}
