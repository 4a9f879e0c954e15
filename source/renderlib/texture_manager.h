#pragma once
// The renderer's textures ("TEX") by name: a name is loaded once from its ".tex" file and shared by handle
// with a reference count; the last release removes the name at once and destroys the texture two frame
// boundaries later. Block-compressed files of a power-of-two size with mips are decoded here and handed to
// the engine in one piece; every other file is decoded by the engine.

#include "renderlib/texture.h"
#include "systemlib/frame_delayed_resource_manager.h"

#include <cstdint>
#include <string>
#include <vector>

class Renderer;

class TextureManager final : public FrameDelayedResourceManager<Texture>
{
public:
    TextureManager(Renderer* renderer, FrameCallbackList* frameCallbacks);
    const char* GetTypeName() const override { return "TEX"; }

    // A texture of the given pixels under the name; a name already known gains a reference and keeps its
    // own pixels.
    ResourceHandle AddFromMemory(const char* name, int32_t width, int32_t height, int32_t layerCount, bool hasMips,
                                 TextureFormat format, TextureUsage usage, const void* pixels, int32_t byteCount);
    // The texture of a live handle, loaded again by name when its record has none; null for -1, a handle out
    // of range or a free record.
    Texture* GetTexture(ResourceHandle handle);
    // The handle of the texture whose name has that string hash (scripts may name textures by hash), without
    // adding a reference; -1 when none is loaded.
    ResourceHandle FindHandleByHash(uint32_t nameHash);
    // The same for the draw path on the main thread, which alone changes this manager: a texture in place is
    // found without the lock; one to be loaded again is loaded under it.
    Texture* GetTextureUnlocked(ResourceHandle handle);
    // One more reference on a live handle, for a holder that was handed the handle by another holder; false
    // for -1, a free record or one already released and waiting for its destruction.
    bool AddReference(ResourceHandle handle);
    // Logs every record holding a texture (index, name, size) and the total of the data the textures keep.
    void PrintLoadedTextureInfo();
    // The same report into the file at the virtual path; nothing without a name. False when it cannot be written.
    bool WriteTextureInfo(const char* file);
    // The report's lines.
    std::vector<std::string> BuildTextureInfo();

    // The texture of ".tex" file bytes, named; null when they are no texture.
    Texture* Deserialize(const void* bytes, int32_t size, const char* name);

protected:
    Texture* DoLoad(const char* name, bool flag, bool reportErrors) override;

private:
    Renderer* mRenderer;
};
