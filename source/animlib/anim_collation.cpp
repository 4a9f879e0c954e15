/*
 * Gathers the vertices of every referenced build into one array and uploads it as a single compute
 * buffer, noting in each build the vertex index where its run starts. CollateIfDirty does this
 * with the plain vertices once a load has raised the dirty flag, and RemapAnims does it with a
 * table that moves texture coordinates onto shared pages. The builds' own vertices are only read,
 * so each collation starts again from unmapped coordinates. Counting and copying happen under the
 * manager's lock.
 */
#include "animlib/anim_file_reader.h"
#include "animlib/anim_manager.h"
#include "animlib/anim_optimization.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/effect_manager.h"
#include "renderlib/renderer.h"
#include "util/logger.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace
{

// Numbers the collations of the run in the log.
int32_t sCollationCounter = 0;

} // namespace

// Unpacks each coordinate to 0..1, scales and offsets it, then packs it again: u = 65535 with
// scale 0.25 and offset 0.5 becomes 0.75, stored as 49151. The material index picks the entry
// before the page number replaces it, so a vertex may pass through here only once.
void RemapBuildVertex(BuildVertex& vertex, const ReatlasRemap table[3])
{
    // Indices were checked when the build was read; anything else samples through a zeroed entry.
    static const ReatlasRemap sZero;
    const ReatlasRemap& entry = vertex.material >= 0 && vertex.material < 3 ? table[vertex.material] : sZero;
    vertex.u = PackTexCoord(static_cast<float>(vertex.u) / 65535.0f * entry.mUScale + entry.mUOffset);
    vertex.v = PackTexCoord(static_cast<float>(vertex.v) / 65535.0f * entry.mVScale + entry.mVOffset);
    vertex.atlas = static_cast<uint16_t>(static_cast<uint32_t>(entry.mLayer) & 0xFFFFu);
    vertex.material = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(entry.mPage) & 0xFFFFu));
}

void AnimManager::CollateIfDirty()
{
    if (!mCollationDirty)
        return;
    mCollationDirty = false;
    Collate(nullptr);
}

void AnimManager::RemapAnims(const ReatlasRemapMap& remap)
{
    // A full rebuild follows, so a pending plain collation is dropped; left pending, it would
    // replace the remapped buffer with unmapped vertices.
    mCollationDirty = false;
    Collate(&remap);
}

// The set merges handles that several builds share, such as the placeholder texture.
void AnimManager::CollectBuildTextures(std::set<ResourceHandle>& handles)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    for (const Record& record : mResources)
        if (record.mRefCount > 0 && record.mResource != nullptr && record.mResource->mBuild != nullptr)
            handles.insert(record.mResource->mBuild->mTextures.begin(), record.mResource->mBuild->mTextures.end());
}

void AnimManager::RemapBuildVertices(BuildVertex* destination, const Build& buildRef, const ReatlasRemapMap& remap)
{
    const Build* build = &buildRef;
    ZARN_ASSERT(build->mMaterials.size() <= 3);
    ReatlasRemap table[3];
    // One texture missing from the remap leaves the whole build unmapped, so that a build never
    // mixes page numbers with material indices in the same field.
    bool remapped = true;
    for (size_t i = 0; i < build->mTextures.size() && i < 3; ++i)
    {
        const ResourceHandle handle = build->mTextures[i];
        if (handle == INVALID_RESOURCE_HANDLE)
            continue;
        auto found = remap.find(handle);
        if (found != remap.end())
            table[i] = found->second;
        else
        {
            const AnimationFile* file = build->GetFile();
            LogPrintf(LogLevel_Normal, LogChannel_General, "skipping remap for %s/%s",
                      file != nullptr ? file->mFolder.c_str() : "",
                      i < build->mMaterials.size() ? build->mMaterials[i].c_str() : "");
            remapped = false;
        }
    }
    const std::vector<BuildVertex>& vertices = build->GetVertices();
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        destination[i] = vertices[i];
        if (remapped)
            RemapBuildVertex(destination[i], table);
    }
}

void AnimManager::Collate(const ReatlasRemapMap* remap)
{
    ComputeBufferManager* buffers = mRenderer != nullptr ? mRenderer->GetComputeBufferManager() : nullptr;
    if (mCollatedBuffer != INVALID_RESOURCE_HANDLE)
    {
        if (buffers != nullptr)
            buffers->Release(mCollatedBuffer);
        mCollatedBuffer = INVALID_RESOURCE_HANDLE;
    }

    std::lock_guard<std::recursive_mutex> lock(mLock);
    // This pass and the copying pass skip the same records under one lock, so the storage fits
    // exactly. Builds of 100 and 40 vertices get offsets 0 and 100, and 140 vertices of 16 bytes
    // make 2240 bytes.
    uint64_t totCount = 0;
    for (const Record& record : mResources)
        if (record.mRefCount > 0 && record.mResource != nullptr && record.mResource->mBuild != nullptr)
            totCount += record.mResource->mBuild->GetVertices().size();
    // Every element is written below; the storage is not cleared first.
    std::unique_ptr<unsigned char[]> storage(new unsigned char[totCount * sizeof(BuildVertex) + 1]);
    BuildVertex* data = reinterpret_cast<BuildVertex*>(storage.get());

    uint64_t curCount = 0;
    for (Record& record : mResources)
    {
        if (record.mRefCount <= 0 || record.mResource == nullptr || record.mResource->mBuild == nullptr)
            continue;
        Build& build = *record.mResource->mBuild;
        build.SetCollatedOffset(static_cast<int32_t>(curCount));
        // With sReatlasAnims off, a given remap is ignored and the vertices are copied as they
        // are. Either way the build fills exactly as many elements as curCount then advances by.
        if (remap != nullptr && sReatlasAnims)
            RemapBuildVertices(data + curCount, build, *remap);
        else if (!build.GetVertices().empty())
            std::memcpy(data + curCount, build.GetVertices().data(), build.GetVertices().size() * sizeof(BuildVertex));
        curCount += build.GetVertices().size();
    }
    ZARN_ASSERT(totCount == curCount);

    const uint64_t bytes = totCount * sizeof(BuildVertex);
    LogPrintf(LogLevel_Normal, LogChannel_General, "Anims Collated(%d) - total size: %llu (%.2f MB)",
              sCollationCounter, static_cast<unsigned long long>(bytes), static_cast<double>(bytes) / 1048576.0);
    ++sCollationCounter;
    if (mRenderer != nullptr)
        mCollatedBuffer = mRenderer->CreateComputeBuffer(0, static_cast<uint32_t>(totCount), sizeof(BuildVertex),
                                                         data, kCollatedBufferName);
}

ResourceHandle AnimManager::GetEffect(const char* path)
{
    EffectManager* effects = mRenderer != nullptr ? mRenderer->GetEffectManager() : nullptr;
    return effects != nullptr ? effects->Load(AnimVariantEffectPath(path).c_str(), true, false)
                              : INVALID_RESOURCE_HANDLE;
}
