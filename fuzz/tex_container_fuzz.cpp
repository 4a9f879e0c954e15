// The image-container reader and the decoding of block-compressed ".tex" files over arbitrary bytes: the
// container is parsed in place and copied into the GPU layer's order, the header read, and the chain
// decoded, each without a crash or a read outside the data. The first byte picks the ".tex" version the
// rest is wrapped in (its 16-bit sizes included) or, above 3, leaves it bare.

#include "platform/bimg/bimg.h"
#include "renderlib/dds_data.h"
#include "renderlib/tex_header.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t version = input[0];
    std::vector<uint8_t> container(input + 1, input + size);

    bimg::ImageContainer parsed;
    if (bimg::imageParse(parsed, container.data(), uint32_t(container.size())))
    {
        bimg::ImageContainer* owned = bimg::imageParse(container.data(), uint32_t(container.size()));
        if (owned == nullptr || owned->m_size != parsed.m_size)
            __builtin_trap();
        // Every byte of the copy is read, so that a short copy shows as a read of uninitialised memory.
        uint32_t sum = 0;
        for (uint32_t i = 0; i < owned->m_size; ++i)
            sum += static_cast<const uint8_t*>(owned->m_data)[i];
        (void)sum;
        bimg::imageFree(owned);
    }

    std::vector<uint8_t> file;
    if (version <= 3)
    {
        const uint8_t header[9] = {'Q', 'T', 'E', 'X', version, 0x10, 0x00, 0x10, 0x00};
        file.assign(header, header + sizeof(header));
    }
    file.insert(file.end(), container.begin(), container.end());
    TexHeader texHeader;
    ReadTexHeader(file.data(), int32_t(file.size()), texHeader);
    if (IsBlockCompressedTex(file.data(), int32_t(file.size())))
    {
        for (int32_t bias : {0, 1, 20})
        {
            std::unique_ptr<DDSData> data = DDSData::CreateFromTexFile(file.data(), int32_t(file.size()), bias);
            if (data != nullptr && data->m_DataSize != DDSData::ComputeDataSize(data->m_Width, data->m_Height, 1))
                __builtin_trap();
        }
    }
    return 0;
}
