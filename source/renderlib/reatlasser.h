#pragma once
// Packs the textures of animation builds onto shared pages. The packing itself arrives with the
// animation optimisation; until then the re-atlasser holds its configuration and no pages.

#include <cstdint>
#include <set>

class Renderer;
class TextureManager;
class AnimManager;

class Reatlasser
{
public:
    Reatlasser(Renderer* renderer, TextureManager* textureManager, AnimManager* animManager, int32_t pageWidth,
               int32_t pageHeight, int32_t pageParameter)
        : mRenderer(renderer), mTextureManager(textureManager), mAnimManager(animManager), mPageWidth(pageWidth),
          mPageHeight(pageHeight), mPageParameter(pageParameter)
    {
    }

    // The animation texture cache: a build's material texture made from its file bytes under its name (one
    // more reference when the name is loaded) and remembered for packing; -1 when the bytes are no texture.
    // Until the packing arrives the textures are drawn as they are.
    static int32_t AddAnimTexture(Renderer* renderer, const void* bytes, uint32_t size, const char* name);
    // Forgets one addition of the handle; the caller releases its reference.
    static void RemoveAnimTexture(int32_t handle);
    // The handles added and not yet removed, once per addition. Main thread only.
    static const std::multiset<int32_t>& GetAnimTextures() { return sAnimTextures; }

    int32_t GetPageWidth() const { return mPageWidth; }
    int32_t GetPageHeight() const { return mPageHeight; }

private:
    Renderer* mRenderer;
    TextureManager* mTextureManager;
    AnimManager* mAnimManager;
    int32_t mPageWidth;
    int32_t mPageHeight;
    int32_t mPageParameter;

    static inline std::multiset<int32_t> sAnimTextures;
};
