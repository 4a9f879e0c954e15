#pragma once
// Textures written to files as PNG by the frame step, once the frame their pixels were read back in has
// completed. Init thread only.

#include "platform/gfx/bgfx.h"
#include "zarn/engine_ids.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zarninternal
{

struct TextureSave
{
    std::string path; // virtual path of the PNG file
    // The texture being saved; the save holds one reference of it.
    zarn::TextureID textureId = zarn::INVALID_ID;
    int32_t width = 0;
    int32_t height = 0;
    bgfx::TextureFormat::Enum format = bgfx::TextureFormat::BGRA8;
    bgfx::TextureHandle readBack = BGFX_INVALID_HANDLE; // owned
    std::vector<uint8_t> pixels;                        // rows of width x 4 bytes
    // The frame number from which the pixels are complete.
    uint32_t readyFrame = 0;
};

// Queues a save; the frame step writes it once the frame number reaches its ready frame.
void AddTextureSave(std::unique_ptr<TextureSave> save);
// Writes the saves whose pixels are ready and releases them; the others wait for a later frame.
void UpdateTexturesToSave();
// Releases every pending save without writing it.
void ReleaseTexturesToSave();
size_t GetPendingTextureSaveCount();

} // namespace zarninternal
