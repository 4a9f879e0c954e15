#include "renderlib/texture_manager.h"

#include "util/logger.h"
#include "zarn_sys/file_system.h"

#include <cinttypes>
#include <cstdio>

Texture* TextureManager::GetTexture(ResourceHandle handle)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    Texture* texture = GetResource(handle);
    ZARN_ASSERT(texture != nullptr);
    return texture;
}

std::vector<std::string> TextureManager::BuildTextureInfo()
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    std::vector<std::string> lines;
    uint64_t total = 0;
    char line[512];
    for (const Record& record : mResources)
    {
        if (record.mRefCount <= 0 || record.mResource == nullptr)
            continue;
        const Texture& texture = *record.mResource;
        std::snprintf(line, sizeof(line), "%s: %ux%u, %u mips, %" PRIu64 " bytes", record.mName.c_str(), texture.mWidth,
                      texture.mHeight, texture.mMipCount, texture.mDataSize);
        lines.push_back(line);
        total += texture.mDataSize;
    }
    std::snprintf(line, sizeof(line), "Total texture memory: %.2f MB", double(total) / (1024.0 * 1024.0));
    lines.push_back(line);
    return lines;
}

void TextureManager::PrintLoadedTextureInfo()
{
    for (const std::string& line : BuildTextureInfo())
        LogPrintf(LogLevel_Normal, LogChannel_General, "%s", line.c_str());
}

bool TextureManager::WriteTextureInfo(const char* file)
{
    const std::vector<std::string> lines = BuildTextureInfo();
    if (file == nullptr)
    {
        for (const std::string& line : lines)
            std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        return true;
    }
    // A virtual path, so the report lands only inside the program's own mounts.
    zarn::StreamPtr stream = zarn::OpenWriteStream(file, true);
    if (!stream)
    {
        LogPrintf(LogLevel_Warning, LogChannel_General, "Could not write texture info to %s", file);
        return false;
    }
    for (const std::string& line : lines)
    {
        const std::string text = line + "\n";
        if (stream->Write(text.data(), text.size()) != text.size())
        {
            LogPrintf(LogLevel_Warning, LogChannel_General, "Could not write texture info to %s", file);
            return false;
        }
    }
    return true;
}
