#pragma once
// What every renderer texture is: a description (format, size, layers, mip flag, usage, name) and the
// operations that create, update, fill and release its GPU side. The hardware texture implements them on
// the engine's texture registry.

#include "renderlib/texture_format.h"

#include <cstdint>
#include <string>

class Renderer;

// The callbacks of a fill, each called with the user pointer and index the fill was given. begin gives the
// work data with the layer and mip counts; fill layer prepares the work data for one layer; get mip gives the
// address, width, height and byte count of a mip of the prepared layer; end finishes and frees the work data.
struct TextureFillCallbacks
{
    void* (*begin)(void* user, int32_t index, int32_t& layerCount, int32_t& mipCount) = nullptr;
    void (*fillLayer)(void* user, int32_t index, void* work, int32_t layer) = nullptr;
    void (*getMip)(void* user, int32_t index, void* work, int32_t mip, const void*& data, int32_t& width,
                   int32_t& height, int32_t& size) = nullptr;
    void (*end)(void* user, int32_t index, void* work) = nullptr;
};

class TextureBase
{
public:
    TextureBase(Renderer* renderer, int32_t width, int32_t height, int32_t layerCount, TextureFormat format,
                TextureUsage usage, bool hasMips);
    virtual ~TextureBase() = default;
    TextureBase(const TextureBase&) = delete;
    TextureBase& operator=(const TextureBase&) = delete;

    virtual void Release() {}
    // Creates the GPU side, with initial contents when size is above 0; false when it cannot be made.
    virtual bool Create(const void* data, int32_t size) = 0;
    // Replaces a rectangle of one mip of one layer; a pitch of 65535 means rows packed tight.
    virtual void Update(int32_t x, int32_t y, int32_t width, int32_t height, int32_t layer, int32_t mip,
                        const void* data, int32_t size, int32_t pitch) = 0;
    // Runs the callbacks now: begin; per layer, fill layer and then each mip written at (0, 0) with the size
    // get mip gives; end. True; false, with nothing run, when a callback is missing.
    virtual bool FillFromCallbacks(void* user, int32_t index, const TextureFillCallbacks& callbacks);

    TextureFormat GetFormat() const { return mFormat; }
    int32_t GetWidth() const { return mWidth; }
    int32_t GetHeight() const { return mHeight; }
    void SetSize(int32_t width, int32_t height)
    {
        mWidth = width;
        mHeight = height;
    }
    int32_t GetLayerCount() const { return mLayerCount; }
    bool HasMips() const { return mHasMips; }
    uint32_t GetFlags() const { return mFlags; }
    TextureUsage GetUsage() const { return UsageFromFlags(mFlags); }
    Renderer* GetRenderer() const { return mRenderer; }
    const std::string& GetName() const { return mName; }
    void SetName(const char* name) { mName = name != nullptr ? name : ""; }

protected:
    TextureFormat mFormat;
    int32_t mWidth;
    int32_t mHeight;
    int32_t mLayerCount;
    bool mHasMips;
    uint32_t mFlags;
    Renderer* mRenderer;
    std::string mName;
};
