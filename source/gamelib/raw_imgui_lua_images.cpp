// "RawImgui" images: regions of the game's atlases as images, image buttons and draw-list images, and any texture by
// its ImGui texture identifier.

#include "gamelib/raw_imgui_lua_args.h"
#include "gamelib/raw_imgui_lua_proxy.h"

#include "game/render/atlas.h"
#include "game/render/atlas_manager.h"
#include "gamelib/game.h"
#include "gamelib/game_renderer.h"
#include "renderlib/texture.h"
#include "renderlib/texture_manager.h"
#include "util/logger.h"
#include "util/string_hash.h"
#include "zarn/imgui/imgui_compat.h"
#include "zarn/imgui/zarn_imgui.h"
#include "zarn/textures.h"

using namespace rawimgui;

namespace
{

// What ImGui needs to draw one region: the texture and two opposite corners. It is filled in the
// last steps of FindAtlasImage, so it keeps its defaults when the search fails.
struct AtlasImageFound
{
    ImTextureID texture = nullptr;
    ImVec2 uv0;
    ImVec2 uv1;
};

// The atlas region's image; false when the atlas is not loaded, has no such region or its texture is not there.
// Nothing is loaded but the atlas's texture on first use.
bool FindAtlasImage(cGame* game, const char* atlasName, const char* regionName, AtlasImageFound& found)
{
    AtlasManager* atlas_mgr = game->GetAtlasManager();
    GameRenderer* renderer = game->GetRenderer();
    // A missing manager is reported by the assertion, yet the search still ends with false. An
    // unknown atlas or region name below fails without a report, so a script may ask for one that
    // is not there.
    if (!ZARN_ASSERT(atlas_mgr) || !ZARN_ASSERT(renderer))
        return false;
    const ResourceHandle atlasHandle = atlas_mgr->FindHandleByHash(HashString(atlasName));
    if (atlasHandle == INVALID_RESOURCE_HANDLE)
        return false;
    Atlas* atlas = atlas_mgr->GetResource(atlasHandle);
    if (atlas == nullptr)
        return false;
    const AtlasRegion* region = atlas->FindRegion(HashString(regionName));
    if (region == nullptr)
        return false;
    TextureManager* textures = renderer->GetTextureManager();
    if (textures == nullptr)
        return false;
    // This is the step that can load the texture, which is why callers test InFrame first: outside
    // a frame nothing is fetched.
    const ResourceHandle texture_handle = atlas->GetTextureHandle(textures);
    if (!ZARN_ASSERT(texture_handle != INVALID_RESOURCE_HANDLE))
        return false;
    Texture* texture = textures->GetTexture(texture_handle);
    if (texture == nullptr)
        return false;
    // The game's texture number is not what ImGui draws with. It is translated to a bgfx handle,
    // which has to be valid before its index is packed into an identifier.
    const bgfx::TextureHandle handle = zarn::GetBgfxTextureHandle(uint32_t(texture->GetTextureId()));
    if (!bgfx::isValid(handle))
        return false;
    // The bare handle: no blending, mip 0, the default program.
    found.texture = zarn::ImguiTextureId(zarn::MakeImguiTextureBits(handle.idx, false, 0));
    // The atlas's v runs the other way.
    found.uv0 = ImVec2(region->mUVParams[0], region->mUVParams[3]);
    // With parameters 0, 0.25, 0.5 and 0.75 the corners are (0, 0.75) and (0.5, 0.25): u keeps its
    // order while the two v values change places.
    found.uv1 = ImVec2(region->mUVParams[2], region->mUVParams[1]);
    return true;
}

// A length or coordinate that becomes a rounded frame or corner: the draw list turns a rounding into an index of
// its tables, which NaN, or a number past the int range, took far outside them.
float ExtentArg(lua_State* L, int index)
{
    return Bounded(ArgFloat(L, index), kMaxDrawExtent);
}

// A Lua number as 32 bits of a texture identifier.
uint32_t TextureBitsOf(lua_Number value)
{
    // The upper bound is exclusive, so a fraction just above 4294967295 is still cut down to it.
    // NaN fails both tests and gives 0.
    if (value >= 0.0 && value < 4294967296.0)
        return uint32_t(value);
    // An identifier written as a signed number keeps its bits: -1 becomes 0xFFFFFFFF.
    if (value < 0.0 && value >= -2147483648.0)
        return uint32_t(int32_t(value));
    return 0;
}

} // namespace

// When the region cannot be found no item is submitted, so the layout closes up as if the call had
// not been made.
int ImguiLuaProxy::AtlasImage(lua_State* L)
{
    // Comes before the arguments are read, so without a game even wrong arguments raise no error.
    if (mGame == nullptr)
        return 0;
    const char* atlas = ArgString(L, 1);
    const char* region = ArgString(L, 2);
    const ImVec2 size(ArgFloat(L, 3), ArgFloat(L, 4));
    const ImVec4 tint = OptColour(L, 5, ImVec4(1, 1, 1, 1));
    const ImVec4 border = OptColour(L, 6, ImVec4(0, 0, 0, 0));
    AtlasImageFound found;
    if (InFrame(L) && FindAtlasImage(mGame, atlas, region, found))
        ImGui::Image(found.texture, size, found.uv0, found.uv1, tint, border);
    return 0;
}

// Needs neither the game nor an atlas, since the script supplies the identifier itself. The whole
// texture is drawn untinted, with a white border at about half opacity.
int ImguiLuaProxy::RawImage(lua_State* L)
{
    const uint32_t bits = TextureBitsOf(luaL_checknumber(L, 1));
    const ImVec2 size(ArgFloat(L, 2), ArgFloat(L, 3));
    if (InFrame(L))
        ImGui::Image(zarn::ImguiTextureId(bits), size, ImVec2(0, 0), ImVec2(1, 1), ImVec4(1, 1, 1, 1),
                     ImVec4(1, 1, 1, 128.0f / 255.0f));
    return 0;
}

int ImguiLuaProxy::Image(lua_State*)
{
    LogPrintf(LogLevel_Normal, LogChannel_General, "TODO_RVN:%s", "ImguiLuaProxy::Image");
    return 0;
}

// Returns false both when the button is not pressed and when its image cannot be found. Without a
// game it returns no value at all, which a script sees as nil.
int ImguiLuaProxy::ImageButton(lua_State* L)
{
    if (mGame == nullptr)
        return 0;
    const char* id = ArgString(L, 1);
    const char* atlas = ArgString(L, 2);
    const char* region = ArgString(L, 3);
    // Bounded, unlike the size in AtlasImage, because a button has a frame that may be rounded.
    const ImVec2 size(ExtentArg(L, 4), ExtentArg(L, 5));
    const ImVec4 background = OptColour(L, 6, ImVec4(0, 0, 0, 0));
    const ImVec4 tint = OptColour(L, 7, ImVec4(1, 1, 1, 1));
    AtlasImageFound found;
    bool pressed = false;
    if (InFrame(L) && FindAtlasImage(mGame, atlas, region, found))
        pressed = ImGuiCompat::ImageButton(id, found.texture, size, found.uv0, found.uv1, background, tint);
    lua_pushboolean(L, pressed);
    return 1;
}

// Draws straight into a draw list, so it takes no room in the layout and cannot be clicked. The
// corners are relative to the target: with an offset of (100, 50), the corner (10, 10) lands at
// (110, 60).
int ImguiLuaProxy::DrawImage(lua_State* L)
{
    if (mGame == nullptr)
        return 0;
    const int target = ArgInteger(L, 1);
    const char* atlas = ArgString(L, 2);
    const char* region = ArgString(L, 3);
    ImVec2 a(ArgFloat(L, 4), ArgFloat(L, 5));
    ImVec2 b(ArgFloat(L, 6), ArgFloat(L, 7));
    const ImU32 tint = ImGui::ColorConvertFloat4ToU32(OptColour(L, 8, ImVec4(1, 1, 1, 1)));
    DrawTarget draw;
    AtlasImageFound found;
    // The order matters: the target is resolved only within a frame, and the atlas is searched
    // only once there is somewhere to draw. Past this line both draw and found are filled in.
    if (!InFrame(L) || !ResolveDrawTarget(target, draw) || !FindAtlasImage(mGame, atlas, region, found))
        return 0;
    ImDrawList* list = draw.list;
    const ImVec2 offset = draw.offset;
    list->AddImage(found.texture, ImVec2(a.x + offset.x, a.y + offset.y), ImVec2(b.x + offset.x, b.y + offset.y),
                   found.uv0, found.uv1, tint);
    return 0;
}

// Works as DrawImage does, but with its corners and rounding bounded, since the rounding selects
// entries in the draw list's tables.
int ImguiLuaProxy::DrawImageRounded(lua_State* L)
{
    if (mGame == nullptr)
        return 0;
    const int target = ArgTruncated(L, 1);
    const char* atlas = ArgString(L, 2);
    const char* region = ArgString(L, 3);
    ImVec2 a(ExtentArg(L, 4), ExtentArg(L, 5));
    ImVec2 b(ExtentArg(L, 6), ExtentArg(L, 7));
    const ImU32 tint = ImGui::ColorConvertFloat4ToU32(OptColour(L, 8, ImVec4(1, 1, 1, 1)));
    // The default of 30 applies when no rounding is given. A number from the script is bounded
    // just as the corners are.
    const float rounding = Bounded(OptFloat(L, 9, 30.0f), kMaxDrawExtent);
    const int flags = OptCornerFlags(L, 10, ImDrawFlags_RoundCornersAll);
    DrawTarget draw;
    AtlasImageFound found;
    if (!InFrame(L) || !ResolveDrawTarget(target, draw) || !FindAtlasImage(mGame, atlas, region, found))
        return 0;
    ImDrawList* list = draw.list;
    const ImVec2 offset = draw.offset;
    list->AddImageRounded(found.texture, ImVec2(a.x + offset.x, a.y + offset.y),
                          ImVec2(b.x + offset.x, b.y + offset.y), found.uv0, found.uv1, tint, rounding, flags);
    return 0;
}
