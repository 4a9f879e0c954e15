#pragma once
// The game renderer's bitmap fonts by file name, and the aliases the scripts draw text with. The font file
// reader is not here yet: loading a name finds nothing, so fonts exist only where code adds them.

#include "systemlib/resource_manager.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class Renderer;

struct BitmapFont
{
    // Fonts searched, in order, for a code point this one lacks; not owned, not counted, not de-duplicated.
    std::vector<ResourceHandle> mFallbacks;
};

class BitmapFontManager final : public ResourceManager<BitmapFont>
{
public:
    explicit BitmapFontManager(Renderer* renderer) : mRenderer(renderer) {}
    ~BitmapFontManager() override
    {
        for (const auto& [alias, font] : mAliases)
            Release(font.handle);
    }

    const char* GetTypeName() const override { return "FONT"; }
    Renderer* GetRenderer() const { return mRenderer; }

    // Loads the font file and names it by the alias; an alias already in use lets go of its font first.
    // handle is the load's result (-1 when the file did not load).
    void RegisterFont(ResourceHandle& handle, const char* file, uint32_t aliasHash, float a, float b, float c,
                      bool flag)
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        handle = Load(file, true, flag);
        UnregisterFont(aliasHash);
        if (handle != INVALID_RESOURCE_HANDLE)
            mAliases[aliasHash] = Alias{handle, {a, b, c}};
    }
    void UnregisterFont(uint32_t aliasHash)
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        auto it = mAliases.find(aliasHash);
        if (it == mAliases.end())
            return;
        Release(it->second.handle);
        mAliases.erase(it);
    }
    void AddFontFallback(uint32_t aliasHash, uint32_t fallbackHash)
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        BitmapFont* font = GetResource(FindAlias(aliasHash));
        const ResourceHandle fallback = FindAlias(fallbackHash);
        if (font != nullptr && GetResource(fallback) != nullptr)
            font->mFallbacks.push_back(fallback);
    }
    // The advance is not applied by this manager; the alias is resolved for its side effects only.
    void AdjustFontAdvance(uint32_t aliasHash, float advance)
    {
        (void)advance;
        FindAlias(aliasHash);
    }

    // The font handle of an alias; -1 for an unknown alias.
    ResourceHandle FindAlias(uint32_t aliasHash)
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        auto it = mAliases.find(aliasHash);
        return it != mAliases.end() ? it->second.handle : INVALID_RESOURCE_HANDLE;
    }
    // Whether the handle is in range and its record holds a font.
    bool IsLoaded(ResourceHandle handle) { return GetResource(handle) != nullptr; }

protected:
    BitmapFont* DoLoad(const char* /*name*/, bool /*flag*/, bool /*reportErrors*/) override { return nullptr; }

private:
    struct Alias
    {
        ResourceHandle handle = INVALID_RESOURCE_HANDLE;
        float distanceField[3] = {};
    };

    Renderer* mRenderer;
    std::map<uint32_t, Alias> mAliases;
};
