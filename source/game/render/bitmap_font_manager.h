#pragma once
// Owns every bitmap font by handle (loaded by folder path) and the font aliases through which the game names
// them by the hashes of their names: a text asks for "default", "debugfont" or an alias the scripts registered and gets the font with the
// distance-field cut-offs that go with it. An alias holds its own reference on its font, so unregistering one
// alias of a font never unloads it under another. Main thread only; the records are guarded by the manager's
// lock, the aliases are not.

#include "game/render/bitmap_font.h"
#include "systemlib/resource_manager.h"
#include "util/string_hash.h"

#include <cstdint>
#include <map>
#include <mutex>

class Renderer;

struct RegisteredFont
{
    ResourceHandle mFont = INVALID_RESOURCE_HANDLE;
    float mEdgeThreshold = 0.4f;
    float mBoldThreshold = 0.35f;
    float mShadowThreshold = 0.3f;
    bool mItalics = true;
};

class BitmapFontManager final : public ResourceManager<BitmapFont>
{
public:
    static constexpr const char* kBuiltInFontPath = "fonts/inconsolata_sdf.zip";

    // Loads the built-in font and names it "debugfont" and "default"; without it both aliases name font -1.
    explicit BitmapFontManager(Renderer* renderer);
    // Releases one reference for every alias; then the template reports what is left.
    ~BitmapFontManager() override;

    const char* GetTypeName() const override { return "FONT"; }
    Renderer* GetRenderer() const { return mRenderer; }
    // Held while a font found by handle is read, so that no reload or unload runs meanwhile.
    std::recursive_mutex& GetLock() { return mLock; }

    // Names an already loaded font (registering never loads): the alias takes one reference on it. A path that
    // was never loaded is reported and the alias names font -1. An alias registered again lets go of its old
    // font.
    RegisteredFont RegisterFont(const char* fontPath, uint32_t alias, float edgeThreshold,
                                float boldThreshold, float shadowThreshold, bool italics);
    // The alias's record; an unknown alias logs "Missing registered font: %s" and gives "debugfont"'s record
    // (font -1 with the default cut-offs when that is missing too).
    RegisteredFont GetRegisteredFont(uint32_t alias);
    // Gives back the alias's reference (the last one unloads the font); nothing for an unknown alias.
    void UnregisterFont(uint32_t alias);
    // Appends the fallback alias's font to the alias's font's fallbacks; nothing when either font is missing.
    void AddFontFallback(uint32_t alias, uint32_t fallback);
    // The alias's font; the amount changes nothing.
    BitmapFont* AdjustFontAdvance(uint32_t alias, float amount);

protected:
    BitmapFont* DoLoad(const char* name, bool flag, bool reportErrors) override;
    void DoUnload(ResourceHandle handle) override;
    // A font that fails to reload stays, emptied and without pages, so nothing keeps a pointer to a freed font.
    void DoReload(Record& record) override;

private:
    Renderer* mRenderer;
    std::map<uint32_t, RegisteredFont> mAliases;
};
