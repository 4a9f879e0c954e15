/*
 * Keeps textures in records whose index is the handle, and guards records and names with one
 * recursive lock. A live record without a texture sends GetTexture through DoLoad, which copies
 * the file into memory, and on to Deserialize, which either decodes the bytes here or leaves them
 * to HWTexture. AddFromMemory skips the files and fills a new texture from the caller's pixels.
 * The log and file reports print the same lines from BuildTextureInfo.
 */
#include "renderlib/texture_manager.h"

#include "renderlib/dds_data.h"
#include "renderlib/renderer.h"
#include "renderlib/tex_header.h"
#include "systemlib/clock.h"
#include "systemlib/profiler.h"
#include "util/logger.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/memory_stream.h"

#include <cstdio>

namespace
{

constexpr int32_t kTightPitch = 65535;

} // namespace

TextureManager::TextureManager(Renderer* renderer, FrameCallbackList* frameCallbacks)
    : FrameDelayedResourceManager<Texture>(frameCallbacks), mRenderer(renderer)
{
}

ResourceHandle TextureManager::AddFromMemory(const char* name, int32_t width, int32_t height, int32_t layerCount,
                                             bool hasMips, TextureFormat format, TextureUsage usage,
                                             const void* pixels, int32_t byteCount)
{
    // The assertion yields its condition, so a null name leaves with the invalid handle and never
    // reaches the name lookup.
    if (!ZARN_ASSERT(name != nullptr))
        return INVALID_RESOURCE_HANDLE;
    // Held from the lookup to the store, so two threads adding the same name cannot both miss it
    // and create it twice.
    std::lock_guard<std::recursive_mutex> lock(mLock);
    auto found = FindNameEntry(name);
    if (found != mNameMap.end())
    {
        // The size, format and pixels passed in are ignored here: adding a 64 by 64 image under a
        // name that holds a 32 by 32 one returns the 32 by 32 texture.
        ++mResources[static_cast<size_t>(found->second)].mRefCount;
        return found->second;
    }
    cTimer timer;
    Texture* texture = nullptr;
    {
        ZARN_PROFILE_SCOPE("DoLoad");
        texture = new Texture(mRenderer, width, height, layerCount, format, usage, hasMips);
        texture->SetName(name);
        // Without an engine texture (the renderer has reported why) the texture still stands under its name.
        if (mRenderer != nullptr)
            mRenderer->InitializeTexture(texture, 0, nullptr);
        // The texture was created empty, so its pixels go in now, to mip 0 of layer 0 alone. With
        // a layerCount of 6, layers 1 to 5 are not written here.
        texture->Update(0, 0, width, height, 0, 0, pixels, byteCount, kTightPitch);
    }
    return StoreLoaded(texture, name, timer);
}

Texture* TextureManager::GetTexture(ResourceHandle handle)
{
    if (handle == INVALID_RESOURCE_HANDLE)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (handle < 0 || static_cast<size_t>(handle) >= mResources.size())
        return nullptr;
    Record& record = mResources[static_cast<size_t>(handle)];
    // A count of 0 marks a free record, whose old name must not bring a texture back.
    if (record.mRefCount == 0)
        return nullptr;
    if (record.mResource == nullptr)
    {
        // Loaded under the lock, so another thread asking for this handle waits and then finds the
        // texture in place. A failed load leaves the record empty: the assertion below fails, null
        // is returned and the next call reads the file again.
        record.mResource = DoLoad(record.mName.c_str(), false, false);
        if (record.mResource != nullptr)
            OnResourceLoaded(record.mResource);
    }
    Texture* result = record.mResource;
    ZARN_ASSERT(result);
    return result;
}

// A texture waiting for its destruction is not found, because its name left the map with the last
// release.
ResourceHandle TextureManager::FindHandleByHash(uint32_t nameHash)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    const auto found = mNameMap.find(nameHash);
    return found != mNameMap.end() ? found->second : INVALID_RESOURCE_HANDLE;
}

Texture* TextureManager::GetTextureUnlocked(ResourceHandle handle)
{
    // Whatever the reason for a null here, GetTexture checks the handle again under the lock and
    // either refuses it or loads the live record.
    if (Texture* texture = GetResourceUnlocked(handle))
        return texture;
    return GetTexture(handle);
}

bool TextureManager::AddReference(ResourceHandle handle)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (handle < 0 || static_cast<size_t>(handle) >= mResources.size())
        return false;
    Record& record = mResources[static_cast<size_t>(handle)];
    // A retiring record is refused because its destruction is already scheduled, and a reference
    // added now would be left pointing at a destroyed texture.
    if (record.mRefCount == 0 || IsRetirementPending(handle))
        return false;
    ++record.mRefCount;
    return true;
}

Texture* TextureManager::DoLoad(const char* name, bool /*flag*/, bool /*reportErrors*/)
{
    zarn::StreamPtr stream;
    {
        ZARN_PROFILE_SCOPE("zarn::OpenReadStream");
        stream = zarn::OpenReadStream(name);
    }
    std::unique_ptr<zarn::MemoryStream> bytes;
    if (stream)
    {
        ZARN_PROFILE_SCOPE("CreateMemoryStreamFromStream");
        bytes = zarn::MemoryStream::CopyFrom(stream);
    }
    Texture* texture = nullptr;
    // Deserialize takes a signed 32-bit size. A 3 GiB file would turn negative in the cast, so it
    // counts as a failed load instead.
    if (bytes && bytes->GetLength() <= INT32_MAX)
    {
        ZARN_PROFILE_SCOPE("Deserialize");
        texture = Deserialize(bytes->GetData(), static_cast<int32_t>(bytes->GetLength()), name);
    }
    // One message covers a file that did not open, one that is too long and bytes that were
    // rejected.
    if (texture == nullptr)
        LogPrintf(LogLevel_Error, LogChannel_Atlas, "Could not load texture %s", name);
    return texture;
}

Texture* TextureManager::Deserialize(const void* bytes, int32_t size, const char* name)
{
    if (IsBlockCompressedTex(bytes, size))
    {
        // Decoded here and handed to the engine in one piece; a chain that cannot be decoded or a texture the
        // engine cannot make is a failed load, not a texture without pixels.
        std::unique_ptr<DDSData> data = DDSData::CreateFromTexFile(bytes, size, 0);
        TexHeader header;
        if (data == nullptr || !ReadTexHeader(bytes, size, header))
            return nullptr;
        auto* texture = new Texture(mRenderer, data->m_Width, data->m_Height, data->m_NumLayers, data->mFormat,
                                    TextureUsage::Default, true);
        texture->SetName(name);
        // No renderer means failure here, whereas AddFromMemory keeps a texture that has no engine
        // side.
        if (mRenderer == nullptr || !mRenderer->InitializeTexture(texture, data->m_DataSize, data->mData))
        {
            delete texture;
            return nullptr;
        }
        // The texture carried the decoded data's dimensions while the engine created it, and only
        // now takes the size from the file header. Setting it earlier would pair the header's size
        // with data of another size.
        texture->SetSize(header.width, header.height);
        return texture;
    }
    TexHeader header;
    // An unreadable header is not yet a failure: the texture starts from the header's default
    // values, and the engine's loader decides whether the bytes are an image.
    if (!ReadTexHeader(bytes, size, header))
        header = TexHeader{};
    auto* texture = new Texture(mRenderer, header.width, header.height, 1, header.format, TextureUsage::Default, true);
    texture->SetName(name);
    // The loader only borrows the texture, so a failed load must delete it here.
    if (!HWTexture::LoadFromMemory(*texture, bytes, size, name))
    {
        delete texture;
        return nullptr;
    }
    return texture;
}

std::vector<std::string> TextureManager::BuildTextureInfo()
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    std::vector<std::string> lines;
    lines.emplace_back("Name, Width, Height, Mips, DataSize, altDatasize");
    // Textures keep no CPU-side copy of their pixels: every data size is 0.
    const uint64_t total = 0;
    char line[1024];
    for (size_t i = 0; i < mResources.size(); ++i)
    {
        const Texture* texture = mResources[i].mResource;
        if (texture == nullptr)
            continue;
        // Record 12 named a.tex at 256 by 128 gives "   12 - a.tex, 256, 128, 0 - 0 - 0". snprintf
        // cuts a line that would pass 1024 bytes, so a very long name loses its tail and the
        // numbers after it.
        std::snprintf(line, sizeof(line), "%5d - %s, %d, %d, %d - %d - %d", static_cast<int>(i),
                      mResources[i].mName.c_str(), texture->GetWidth(), texture->GetHeight(), 0, 0, 0);
        lines.emplace_back(line);
    }
    std::snprintf(line, sizeof(line), "= (calculated) %03.2f MB - (display) %03.2f", double(total) / 1048576.0, 0.0);
    lines.emplace_back(line);
    return lines;
}

void TextureManager::PrintLoadedTextureInfo()
{
    // Each line goes in as an argument of %s, so a percent sign in a texture name is printed and
    // not read as a format.
    for (const std::string& line : BuildTextureInfo())
        LogPrintf(LogLevel_Normal, LogChannel_General, "%s", line.c_str());
}

bool TextureManager::WriteTextureInfo(const char* file)
{
    // Having no file name counts as success, since nothing was asked for.
    if (file == nullptr)
        return true;
    // A virtual path, so the report lands only inside the program's own mounts.
    zarn::StreamPtr stream = zarn::OpenWriteStream(file, true);
    if (!stream)
    {
        LogPrintf(LogLevel_Warning, LogChannel_General, "Could not write texture info to %s", file);
        return false;
    }
    // The lock is held only while the lines are gathered, so slow file writes do not block texture
    // lookups.
    for (const std::string& line : BuildTextureInfo())
    {
        const std::string text = line + "\n";
        // A short write ends the report at once; lines already written are not taken back.
        if (stream->Write(text.data(), text.size()) != text.size())
        {
            LogPrintf(LogLevel_Warning, LogChannel_General, "Could not write texture info to %s", file);
            return false;
        }
    }
    // The last lines reach the disk only as the buffers empty.
    if (!stream->Flush())
    {
        LogPrintf(LogLevel_Warning, LogChannel_General, "Could not write texture info to %s", file);
        return false;
    }
    return true;
}
