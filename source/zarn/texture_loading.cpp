/*
 * Both loads turn the file name into its registry id, and what the registry holds under that id
 * decides the rest: a finished texture gains a reference, a pending entry is waited for or joined,
 * and no entry means a read now or a request to the loading thread. Finished reads come back
 * through UpdatePreloads, which makes the textures on the init thread. The blocking load calls it
 * too while it waits, so both paths fill the same entries.
 */
#include "zarn/texture_loading.h"

#include "systemlib/profiler.h"
#include "util/logger.h"
#include "zarn/loading_thread.h"
#include "zarn/performance_counter.h"
#include "zarn/texture_file.h"
#include "zarn/textures.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"
#include "zarn_sys/log_print.h"

#include <thread>

using zarn::sInitThread;

namespace
{

constexpr int64_t kPreloadWaitSeconds = 10;

} // namespace

namespace zarn
{

TextureID LoadTexture(const char* fileName)
{
    ZARN_ASSERT(std::this_thread::get_id() == sInitThread);
    ZARN_PROFILE_SCOPE("zarn::LoadTexture");
    const TextureID id = zarninternal::GetTextureIdForFile(fileName);
    zarninternal::TextureEntry* entry = zarninternal::FindTextureEntry(id);

    if (entry == nullptr)
    {
        if (FileExists(fileName))
        {
            LogPrintIf(LoggingOption_VerboseLoading, "LoadTexture: BLOCKING load of texture '%s'.\n", fileName);
            std::unique_ptr<zarninternal::Texture> texture;
            if (StreamPtr stream = OpenReadStream(fileName))
                texture = zarninternal::ReadTextureFile(*stream, fileName);
            if (texture)
            {
                // RegisterTexture sets the count to one, and that one is the caller's reference.
                zarninternal::RegisterTexture(id, std::move(texture));
                return id;
            }
            LogPrint("Failed to load texture '%s'\n", fileName);
        }
        else
        {
            LogPrint("LoadTexture: MISSING texture '%s'.\n", fileName);
        }
        return zarninternal::AddDefaultTextureReference();
    }

    // An entry without a texture is a preload that is still running or has failed. A failed one
    // skips the loop and gives INVALID_ID at once.
    if (!entry->m_texture)
    {
        const int64_t frequency = zarninternal::GetPerformanceFrequency();
        const int64_t start = zarninternal::GetPerformanceCounter();
        // Textures are made on this thread, so the loop has to run UpdatePreloads itself; merely
        // sleeping would never fill the entry. It ends on a texture, on a failure, when the entry
        // is gone or at the time limit, which at 10,000,000 ticks per second is 100,000,000 ticks.
        while (entry != nullptr && !entry->m_texture && !entry->mLoadFailed)
        {
            if (zarninternal::GetPerformanceCounter() - start >= kPreloadWaitSeconds * frequency)
                break;
            zarninternal::UpdatePreloads(10);
            // Making other textures may have moved the registry around.
            entry = zarninternal::FindTextureEntry(id);
        }
        LogPrint("HAD TO WAIT %d msec FOR PRELOAD TO COMPLETE: '%s'\n",
                 static_cast<int>((zarninternal::GetPerformanceCounter() - start) * 1000 / frequency), fileName);
        // No reference is added here, so the caller has none to give back; DestroyTexture ignores
        // INVALID_ID.
        if (entry == nullptr || !entry->m_texture)
            return INVALID_ID;
    }
    ++entry->m_refCount;
    return id;
}

TextureID LoadTextureAsync(const char* fileName)
{
    ZARN_PROFILE_SCOPE("zarn::LoadTextureAsync");
    ZARN_ASSERT(std::this_thread::get_id() == sInitThread);
    const TextureID id = zarninternal::GetTextureIdForFile(fileName);
    // An entry is shared in whatever state it is, even when its preload failed: the file is queued
    // again only after the last reference is dropped and the entry erased.
    if (zarninternal::TextureEntry* entry = zarninternal::FindTextureEntry(id))
    {
        ++entry->m_refCount;
        return id;
    }
    if (!FileExists(fileName))
        return zarninternal::AddDefaultTextureReference();
    // Registered before the request goes out, because UpdatePreloads drops a result whose id has
    // no entry. The count of one is the caller's.
    zarninternal::TextureEntry& entry = zarninternal::RegisterTexture(id, nullptr);
    if (zarninternal::LoadingThread* thread = zarninternal::GetLoadingThread())
        thread->AddLoadRequest(static_cast<int32_t>(id), fileName);
    else
        entry.mLoadFailed = true; // nothing would ever read it
    return id;
}

} // namespace zarn

namespace zarninternal
{

void UpdatePreloads(int32_t budgetMilliseconds)
{
    ZARN_PROFILE_SCOPE("zarninternal::UpdatePreloads");
    LoadingThread* thread = GetLoadingThread();
    if (thread == nullptr)
        return;
    // In counter ticks: a budget of 10 at 10,000,000 ticks per second allows 100,000.
    const int64_t deadline = GetPerformanceCounter() + GetPerformanceFrequency() * budgetMilliseconds / 1000;
    LoadResult result;
    while (thread->GetLoadResult(result))
    {
        ZARN_PROFILE_SCOPE(result.fileName.c_str());
        const zarn::TextureID id = static_cast<zarn::TextureID>(result.textureId);
        // The entry is gone when its references were all dropped during the read; the data is then
        // discarded and no texture made.
        if (TextureEntry* entry = FindTextureEntry(id))
        {
            if (!result.stream)
            {
                zarn::LogPrintIf(zarn::LoggingOption_VerbosePreloading, "PRELOAD: Texture %s failed to load!\n",
                                 result.fileName.c_str());
                entry->mLoadFailed = true;
            }
            else if (!entry->m_texture)
            {
                zarn::LogPrintIf(zarn::LoggingOption_VerbosePreloading,
                                 "PRELOAD: Adding texture %s to texture library\n", result.fileName.c_str());
                // The file was named by a reference record, which may not draw with another record. Nothing
                // else is registered while it is read, so the entry stays where it is.
                std::unique_ptr<Texture> texture = ReadTextureFile(*result.stream, result.fileName.c_str(), false);
                ZARN_ASSERT(entry->m_texture == nullptr);
                if (!texture)
                {
                    // Data that is no texture fails the entry at once: a load waiting for it would otherwise
                    // wait out its whole time limit.
                    zarn::LogPrint("Failed to load texture '%s'\n", result.fileName.c_str());
                    entry->mLoadFailed = true;
                }
                // Does nothing for a null texture, so the failure mark set above stays.
                StoreLoadedTexture(id, std::move(texture));
            }
        }
        if (GetPerformanceCounter() > deadline)
            break;
    }
}

} // namespace zarninternal
