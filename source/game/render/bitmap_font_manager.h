#pragma once
// The game renderer's bitmap fonts by folder name, and the aliases the scripts draw text with. Aliases here
// still load their fonts themselves and there is no built-in font yet.

#include "game/render/bitmap_font.h"
#include "systemlib/resource_manager.h"
#include "util/logger.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class Renderer;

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
        if (BitmapFont* fallbackFont = GetResource(fallback); font != nullptr && fallbackFont != nullptr)
            font->GetFallbacks().push_back(FontFallback{fallback, fallbackFont});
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
    BitmapFont* DoLoad(const char* name, bool /*flag*/, bool /*reportErrors*/) override
    {
        auto* font = new BitmapFont(mRenderer);
        if (font->Load(mRenderer, name))
            return font;
        delete font;
        return nullptr;
    }
    void DoUnload(ResourceHandle handle) override
    {
        if (BitmapFont* font = GetResource(handle))
            font->ReleasePages(mRenderer);
        ResourceManager<BitmapFont>::DoUnload(handle);
    }
    // A font that fails to reload stays, emptied and without pages, so nothing keeps a pointer to a freed font.
    void DoReload(Record& record) override
    {
        if (record.mResource != nullptr && !record.mResource->Reload(mRenderer, record.mName.c_str()))
            LogPrintf(LogLevel_Normal, LogChannel_General, "Error reloading font %s", record.mName.c_str());
    }

private:
    struct Alias
    {
        ResourceHandle handle = INVALID_RESOURCE_HANDLE;
        float distanceField[3] = {};
    };

    Renderer* mRenderer;
    std::map<uint32_t, Alias> mAliases;
};
