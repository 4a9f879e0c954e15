#pragma once
// The renderer's textures ("TEX") by name, released two frame boundaries late.

#include "systemlib/frame_delayed_resource_manager.h"

#include <cstdint>
#include <string>
#include <vector>

struct Texture
{
    std::string mName;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint32_t mMipCount = 1;
    // Bytes of all mips as stored on the GPU.
    uint64_t mDataSize = 0;

    // The renderer's calls into a texture's GPU side, which arrives with the texture formats: creating
    // keeps the byte count and fails only for a texture without a size; ".tex" bytes are not decoded yet.
    bool Create(const void* /*data*/, uint32_t size)
    {
        if (mWidth == 0 || mHeight == 0)
            return false;
        mDataSize = size;
        return true;
    }
    void Release() { mDataSize = 0; }
    bool LoadFromMemory(const void* /*bytes*/, uint32_t /*size*/, const char* /*name*/) { return false; }
};

class TextureManager final : public FrameDelayedResourceManager<Texture>
{
public:
    explicit TextureManager(FrameCallbackList* owner) : FrameDelayedResourceManager<Texture>(owner) {}
    const char* GetTypeName() const override { return "TEX"; }

    // The texture of a handle, read under the lock; null (with a failed assertion) for a handle that names
    // no texture.
    Texture* GetTexture(ResourceHandle handle);
    // Logs every loaded texture (name, size, mips, data size) and the total in megabytes.
    void PrintLoadedTextureInfo();
    // The same report into the file at the virtual path, or to standard output for null. False when the
    // file cannot be written.
    bool WriteTextureInfo(const char* file);
    // The report's lines.
    std::vector<std::string> BuildTextureInfo();

protected:
    // Texture files are not decoded here yet: a load by name finds nothing.
    Texture* DoLoad(const char* /*name*/, bool /*flag*/, bool /*reportErrors*/) override { return nullptr; }
};
