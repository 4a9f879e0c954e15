/*
 * Holds a texture's description and fills its pixels through a caller's callbacks. The constructor
 * only stores values, packing the usage into the flags; FillFromCallbacks asks for each mip and
 * passes it to Update.
 */
#include "renderlib/texture_base.h"

TextureBase::TextureBase(Renderer* renderer, int32_t width, int32_t height, int32_t layerCount, TextureFormat format,
                         TextureUsage usage, bool hasMips)
    : mFormat(format), mWidth(width), mHeight(height), mLayerCount(layerCount), mHasMips(hasMips),
      mFlags(UsageToFlags(usage)), mRenderer(renderer)
{
}

bool TextureBase::FillFromCallbacks(void* user, int32_t index, const TextureFillCallbacks& callbacks)
{
    if (callbacks.begin == nullptr || callbacks.fillLayer == nullptr || callbacks.getMip == nullptr ||
        callbacks.end == nullptr)
        return false;
    int32_t layers = 0;
    int32_t mips = 0;
    // Sets both counts; if they stay 0, nothing is uploaded but end is still called.
    void* work = callbacks.begin(user, index, layers, mips);
    for (int32_t layer = 0; layer < layers; ++layer)
    {
        // Must come before the layer's mips: getMip is not told the layer and can only know it
        // through the work data.
        callbacks.fillLayer(user, index, work, layer);
        for (int32_t mip = 0; mip < mips; ++mip)
        {
            const void* data = nullptr;
            int32_t width = 0;
            int32_t height = 0;
            int32_t size = 0;
            callbacks.getMip(user, index, work, mip, data, width, height, size);
            Update(0, 0, width, height, layer, mip, data, size, 65535);
        }
    }
    callbacks.end(user, index, work);
    return true;
}
