#pragma once
// The CPU-side form of a block-compressed texture: a mip chain of one or more array layers in one block of
// bytes, for the formats of 16-byte blocks over 4 x 4 pixels (BC3, BC7, ASTC 4x4). Layer after layer; within
// a layer the mips from 0 upward; within a mip the rows of blocks, left to right. A mip of w x h pixels takes
// max(w, 4) x max(h, 4) bytes, so the smallest mips still take one block per side.

#include "renderlib/texture_format.h"

#include <cstdint>
#include <memory>

class DDSData
{
public:
    static constexpr int32_t kMaxMips = 16;

    DDSData() = default;
    ~DDSData();
    DDSData(const DDSData&) = delete;
    DDSData& operator=(const DDSData&) = delete;

    // With data the block is the caller's and byteCount its size; without, a zero-filled block of the chain's
    // size is allocated and owned.
    void Init(TextureFormat format, void* data, int32_t byteCount, int32_t width, int32_t height, int32_t layers);
    // Bytes of the whole chain of every layer; 0 (after a failed assertion) when it does not fit 32 bits.
    static int32_t ComputeDataSize(int32_t width, int32_t height, int32_t layers);
    uint32_t GetMipOffset(int32_t mip) const;
    // The block whose top-left pixel is (x, y); null when that lies outside the data.
    uint8_t* GetBlockAddress(int32_t mip, int32_t x, int32_t y, int32_t layer);
    const uint8_t* GetBlockAddress(int32_t mip, int32_t x, int32_t y, int32_t layer) const;
    // Copies the whole source mip (layer 0) into the destination mip of a layer with its top-left block at
    // (x, y); a source mip narrower or lower than 4 pixels, or one that does not fit there, copies nothing.
    void CopyBlocks(int32_t destLayer, const DDSData& source, int32_t sourceMip, int32_t destMip, int32_t x, int32_t y);
    void CopyBlocks(int32_t destLayer, const DDSData& source, int32_t mip, int32_t x, int32_t y);

    // The chain of a ".tex" file of format 2, 3 or 18 from mip `mipBias` down; null when the file is not one
    // or does not hold the whole chain.
    static std::unique_ptr<DDSData> CreateFromTexFile(const void* bytes, int32_t size, int32_t mipBias);

    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_NumLayers = 0;
    int32_t m_NumMips = 0;
    uint32_t mMipOffsets[kMaxMips] = {};
    bool mOwnsData = false;
    uint8_t* mData = nullptr;
    int32_t mLayerSize = 0;
    int32_t m_DataSize = 0;
    uint32_t mMipSizes[kMaxMips] = {};
    TextureFormat mFormat = TextureFormat::None;
    // Bytes of the container header before the payload: 128 for BC3, 148 for BC7, 64 for ASTC, else 0.
    uint32_t mHeaderSize = 0;

private:
    void FreeData();
};
