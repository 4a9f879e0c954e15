/*
 * Loads one animation folder and edits the event lists of its frames. LoadFile reads the
 * animations first, then the build, then one texture per material the build names; the build
 * object is created before its reader runs, because the reader fills it in place. A damaged file
 * ends the load with false, while an absent file, a wrong magic or a refused build still gives
 * true.
 */
#include "animlib/anim_file.h"

#include "animlib/anim_file_reader.h"
#include "animlib/anim_manager.h"
#include "animlib/anim_optimization.h"
#include "animlib/anim_textures.h"
#include "renderlib/renderer.h"
#include "renderlib/texture_manager.h"
#include "systemlib/profiler.h"
#include "util/logger.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/memory_stream.h"

#include <string>

// The newest event becomes the head, so events added as A then B are walked as B, A. The old head
// is moved into the new node before the node takes its place, which keeps the rest of the list
// owned throughout.
void Anim::AddFrameEvent(uint32_t frameIndex, const std::string* eventName)
{
    if (frameIndex >= mFrameCount)
        return;
    AnimFrame& frame = mFrames[frameIndex];
    auto event = std::make_unique<AnimFrameEvent>();
    event->mName = eventName;
    event->mNext = std::move(frame.mEvents);
    frame.mEvents = std::move(event);
}

void Anim::ClearFrameEvents()
{
    for (uint32_t i = 0; i < mFrameCount; ++i)
    {
        // Unlinked one at a time, so that a long list is not freed by recursion.
        std::unique_ptr<AnimFrameEvent> event = std::move(mFrames[i].mEvents);
        // The move detaches the next node before the current one is deleted, so each deleted node
        // has an empty tail.
        while (event != nullptr)
            event = std::move(event->mNext);
    }
}

namespace
{

// Needs a renderer; LoadMaterials checks for one before calling. A missing file gives a warning
// and an invalid handle, which the caller turns into the placeholder.
ResourceHandle LoadMaterial(Renderer* renderer, const std::string& folder, const std::string& material)
{
    const std::string path = folder + "/" + material;
    std::unique_ptr<zarn::MemoryStream> bytes = zarn::OpenReadStreamToMemory(path.c_str());
    if (bytes == nullptr)
    {
        LogPrintf(LogLevel_Warning, LogChannel_Animation, "AnimationFile::LoadFile %s: material %s is missing",
                  folder.c_str(), material.c_str());
        return INVALID_RESOURCE_HANDLE;
    }
    const uint32_t size = static_cast<uint32_t>(bytes->GetLength());
    if (sReatlasAnims)
        return AddAnimTextureFromFile(renderer, bytes->GetData(), size, path.c_str());
    return renderer->CreateTextureFromMemory(size, bytes->GetData(), path.c_str());
}

void LoadMaterials(Build& build, Renderer* renderer, const std::string& folder, bool useTransTexture)
{
    TextureManager* textures = renderer != nullptr ? renderer->GetTextureManager() : nullptr;
    // Texture i belongs to material i, the index the vertices carry. If the second of three
    // materials is missing, slot 1 gets the placeholder and the third texture still lands in slot
    // 2. Without a renderer no material file is opened.
    for (const std::string& material : build.mMaterials)
    {
        ResourceHandle handle = INVALID_RESOURCE_HANDLE;
        if (!useTransTexture && renderer != nullptr)
            handle = LoadMaterial(renderer, folder, material);
        // A material that did not load keeps its slot, so that the later materials stay on their stages.
        if (handle == INVALID_RESOURCE_HANDLE)
            handle = ReferenceLoadedTexture(textures, AnimManager::kTransTextureName);
        build.mTextures.push_back(handle);
    }
    build.mOwnsTextures = true;
}

} // namespace

bool AnimationFile::LoadFile(Renderer* renderer, AnimManager* manager, const char* folder, bool useTransTexture)
{
    ZARN_PROFILE_SCOPE("AnimationFile::LoadFile");
    // Set before any reading, since the readers' messages and the material paths use it.
    mFolder = folder != nullptr ? folder : "";
    std::string error;

    zarn::StreamPtr animStream;
    {
        ZARN_PROFILE_SCOPE("Open Anim Stream");
        animStream = zarn::OpenReadStream((mFolder + "/anim.bin").c_str());
    }
    if (animStream != nullptr)
    {
        ZARN_PROFILE_SCOPE("Load Anim Data");
        if (ReadAnimFile(*animStream, *this, manager, error) == AnimFileStatus::Damaged)
        {
            LogPrintf(LogLevel_Error, LogChannel_General, "AnimationFile::LoadFile %s/anim.bin is damaged: %s",
                      mFolder.c_str(), error.c_str());
            return false;
        }
    }

    zarn::StreamPtr buildStream;
    {
        ZARN_PROFILE_SCOPE("Open Build Stream");
        buildStream = zarn::OpenReadStream((mFolder + "/build.bin").c_str());
    }
    if (buildStream != nullptr)
    {
        ZARN_PROFILE_SCOPE("Load Build Data");
        mBuild = std::make_unique<Build>(this);
        switch (ReadBuildFile(*buildStream, *this, manager, error))
        {
        case BuildFileStatus::Loaded:
            // The shared vertex buffer does not hold this build yet; the flag makes the next
            // CollateIfDirty rebuild it.
            if (manager != nullptr)
                manager->SetCollationDirty();
            break;
        case BuildFileStatus::WrongMagic:
            break;
        case BuildFileStatus::VertexDataShort:
            LogPrintf(LogLevel_Error, LogChannel_General, "AnimationFile::LoadFile Vertex data could not be read. %s",
                      mFolder.c_str());
            return false;
        case BuildFileStatus::Damaged:
            LogPrintf(LogLevel_Error, LogChannel_General, "AnimationFile::LoadFile %s/build.bin is damaged: %s",
                      mFolder.c_str(), error.c_str());
            return false;
        case BuildFileStatus::Refused:
            LogPrintf(LogLevel_Error, LogChannel_General, "AnimationFile::LoadFile %s/build.bin is refused: %s",
                      mFolder.c_str(), error.c_str());
            // Only the build is dropped: the animations already read stay usable, and the load
            // still succeeds without materials.
            mBuild.reset();
            break;
        }
    }

    if (mBuild != nullptr)
    {
        ZARN_PROFILE_SCOPE("Load Material Data");
        LoadMaterials(*mBuild, renderer, mFolder, useTransTexture);
    }
    return true;
}
