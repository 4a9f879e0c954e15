#pragma once
// Packs the textures of animation builds onto shared pages. The packing itself arrives with the
// animation optimisation; until then the re-atlasser holds its configuration and no pages.

#include <cstdint>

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

    int32_t GetPageWidth() const { return mPageWidth; }
    int32_t GetPageHeight() const { return mPageHeight; }

private:
    Renderer* mRenderer;
    TextureManager* mTextureManager;
    AnimManager* mAnimManager;
    int32_t mPageWidth;
    int32_t mPageHeight;
    int32_t mPageParameter;
};
