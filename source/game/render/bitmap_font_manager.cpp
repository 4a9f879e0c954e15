/*
 * Keeps a table from alias hashes to loaded fonts, with one font reference held for each alias
 * that names a font, on top of the resource template that owns the fonts. Registering finds a
 * loaded font by its path and counts a reference, unregistering gives it back, and a lookup
 * returns a copy of the record that carries no reference. The load, unload and reload hooks pair a
 * font's tables with its page textures, which the font's destructor does not release.
 */
#include "game/render/bitmap_font_manager.h"

#include "util/logger.h"

#include <mutex>

namespace
{

// The alias's name for the log, as the scripts wrote it when the name table knows it.
const char* AliasText(uint32_t alias)
{
    return gHashStringLookup != nullptr ? gHashStringLookup->Find(alias) : "FROMNUM";
}

} // namespace

BitmapFontManager::BitmapFontManager(Renderer* renderer) : mRenderer(renderer)
{
    const ResourceHandle builtIn = Load(kBuiltInFontPath, true, false);
    // Each alias takes its own reference, so the loader's goes once both hold the font: unloading one of
    // them, or the manager's end, never releases the font more often than it was taken.
    for (const char* alias : {"debugfont", "default"})
        RegisterFont(kBuiltInFontPath, HashString(alias), 0.4f, 0.35f, 0.3f, true);
    if (builtIn != INVALID_RESOURCE_HANDLE)
        Release(builtIn);
}

BitmapFontManager::~BitmapFontManager()
{
    // Must happen here: once this destructor has ended, a virtual call from the base class no
    // longer reaches this class's DoUnload, which gives back the pages.
    for (const auto& [alias, font] : mAliases)
        if (font.mFont != INVALID_RESOURCE_HANDLE)
            Release(font.mFont);
    mAliases.clear();
}

RegisteredFont BitmapFontManager::RegisterFont(const char* fontPath, uint32_t alias, float edgeThreshold,
                                               float boldThreshold, float shadowThreshold, bool italics)
{
    ResourceHandle handle = INVALID_RESOURCE_HANDLE;
    {
        // One lock spans search and load, so the font cannot be unloaded in between.
        std::lock_guard<std::recursive_mutex> lock(mLock);
        handle = fontPath != nullptr ? FindHandle(fontPath) : INVALID_RESOURCE_HANDLE;
        // The path is known: the load only counts the alias's reference.
        if (handle != INVALID_RESOURCE_HANDLE)
            handle = Load(fontPath, false, false);
    }
    ZARN_ASSERT(handle != INVALID_RESOURCE_HANDLE);
    const RegisteredFont record{handle, edgeThreshold, boldThreshold, shadowThreshold, italics};
    auto [it, added] = mAliases.emplace(alias, record);
    if (!added)
    {
        // The new reference is taken before the old one goes. An alias that is its font's only
        // holder, registered again with that font, moves the count from 1 to 2 and back to 1
        // without an unload.
        const ResourceHandle old = it->second.mFont;
        it->second = record;
        if (old != INVALID_RESOURCE_HANDLE)
            Release(old);
    }
    return record;
}

RegisteredFont BitmapFontManager::GetRegisteredFont(uint32_t alias)
{
    auto it = mAliases.find(alias);
    if (it != mAliases.end())
        return it->second;
    LogPrintf(LogLevel_Warning, LogChannel_General, "Missing registered font: %s", AliasText(alias));
    it = mAliases.find(HashString("debugfont"));
    return it != mAliases.end() ? it->second : RegisteredFont{};
}

void BitmapFontManager::UnregisterFont(uint32_t alias)
{
    auto it = mAliases.find(alias);
    if (it == mAliases.end())
        return;
    const ResourceHandle font = it->second.mFont;
    mAliases.erase(it);
    if (font != INVALID_RESOURCE_HANDLE)
        Release(font);
}

void BitmapFontManager::AddFontFallback(uint32_t alias, uint32_t fallback)
{
    // The fallback is stored in the font, so its other aliases see it too.
    const ResourceHandle fontHandle = GetRegisteredFont(alias).mFont;
    const ResourceHandle fallbackHandle = GetRegisteredFont(fallback).mFont;
    BitmapFont* font = GetResource(fontHandle);
    BitmapFont* fallbackFont = GetResource(fallbackHandle);
    if (font != nullptr && fallbackFont != nullptr)
        font->GetFallbacks().push_back(FontFallback{fallbackHandle, fallbackFont});
}

BitmapFont* BitmapFontManager::AdjustFontAdvance(uint32_t alias, float amount)
{
    (void)amount;
    return GetResource(GetRegisteredFont(alias).mFont);
}

BitmapFont* BitmapFontManager::DoLoad(const char* name, bool /*flag*/, bool /*reportErrors*/)
{
    auto* font = new BitmapFont(mRenderer);
    // A failed Load has given back its pages, so a plain delete is enough.
    if (font->Load(mRenderer, name))
        return font;
    delete font;
    return nullptr;
}

void BitmapFontManager::DoUnload(ResourceHandle handle)
{
    // Pages go first, while the handle still resolves to the font.
    if (BitmapFont* font = GetResource(handle))
        font->ReleasePages(mRenderer);
    ResourceManager<BitmapFont>::DoUnload(handle);
}

void BitmapFontManager::DoReload(Record& record)
{
    if (record.mResource != nullptr && !record.mResource->Reload(mRenderer, record.mName.c_str()))
        LogPrintf(LogLevel_Normal, LogChannel_General, "Error reloading font %s", record.mName.c_str());
}
