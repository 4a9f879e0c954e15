/*
 * Queued saves sit in one list that owns them until the frame step finds their ready frame
 * reached, writes the PNG and gives back what they hold. The list can also be emptied without
 * writing.
 */
#include "zarn/texture_saves.h"

#include "zarn/engine.h"
#include "zarn/png_writer.h"
#include "zarn/textures.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/log_print.h"

namespace
{

std::vector<std::unique_ptr<zarninternal::TextureSave>> sTexturesToSave;

// Gives back the save's texture reference and its read-back texture. Both are reset to their
// invalid values, so a second call would release nothing twice.
void Release(zarninternal::TextureSave& save)
{
    zarn::DestroyTexture(save.textureId);
    save.textureId = zarn::INVALID_ID;
    if (bgfx::isValid(save.readBack))
        bgfx::destroy(save.readBack);
    save.readBack = BGFX_INVALID_HANDLE;
    save.pixels.clear();
    save.pixels.shrink_to_fit();
}

void Write(const zarninternal::TextureSave& save)
{
    zarn::StreamPtr file = zarn::OpenWriteStream(save.path.c_str());
    if (!file)
    {
        zarn::LogPrint("Cannot open file %s for writing.", save.path.c_str());
        return;
    }
    // A negative size becomes 0. Rows are packed at 4 bytes a pixel, so a width of 256 gives a
    // pitch of 1024.
    const uint32_t width = save.width > 0 ? static_cast<uint32_t>(save.width) : 0;
    const uint32_t height = save.height > 0 ? static_cast<uint32_t>(save.height) : 0;
    zarninternal::WritePng(*file, width, height, width * 4, save.format, save.pixels.data(), save.pixels.size());
}

} // namespace

namespace zarninternal
{

void AddTextureSave(std::unique_ptr<TextureSave> save)
{
    if (save)
        sTexturesToSave.push_back(std::move(save));
}

void UpdateTexturesToSave()
{
    const uint32_t frame = zarn::GetFrameNumber();
    for (auto it = sTexturesToSave.begin(); it != sTexturesToSave.end();)
    {
        TextureSave& save = **it;
        if (frame < save.readyFrame)
        {
            ++it;
            continue;
        }
        Write(save);
        // Also after a failed open: the save is dropped, not tried again.
        Release(save);
        it = sTexturesToSave.erase(it);
    }
}

void ReleaseTexturesToSave()
{
    for (auto& save : sTexturesToSave)
        Release(*save);
    sTexturesToSave.clear();
}

size_t GetPendingTextureSaveCount()
{
    return sTexturesToSave.size();
}

} // namespace zarninternal
