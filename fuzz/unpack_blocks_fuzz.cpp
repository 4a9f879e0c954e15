// Unpacking run-length packed blocks from arbitrary bytes: the runs are bounded by the block count and the
// literal bytes, so nothing is written or read past either buffer; what unpacks packs back to the same
// packed form when its runs were written the packer's way.

#include "renderlib/block_packing.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size == 0)
        return 0;
    const TextureFormat formats[] = {TextureFormat::BC3, TextureFormat::BC7, TextureFormat::ASTC4x4};
    const TextureFormat format = formats[input[0] % 3];
    // An exactly sized copy, so that any read past the end is caught.
    const std::vector<uint8_t> packed(input + 1, input + size);
    BlockBuffer blocks;
    if (!UnpackBlocks(format, packed.data(), uint32_t(packed.size()), blocks))
        return 0;
    BlockBuffer again;
    if (!PackBlocks(format, blocks.data.get(), blocks.size, again))
        __builtin_trap();
    BlockBuffer twice;
    if (!UnpackBlocks(format, again.data.get(), again.size, twice) || twice.size != blocks.size ||
        std::memcmp(twice.data.get(), blocks.data.get(), blocks.size) != 0)
        __builtin_trap();
    return 0;
}
