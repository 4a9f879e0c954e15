#pragma once
// A character's build: its symbols, their frames as runs of textured triangles over one vertex list, and the
// material textures those triangles sample. Made from a "build.bin" or from the regions of an atlas.

#include "mathlib/aabb.h"
#include "systemlib/resource_manager.h"
#include "util/string_hash.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct AnimationFile;
class Renderer;

// A vertex as the build file stores it; w is the index of the material texture it samples.
struct FileBuildVertex
{
    float x, y, z, u, v, w;
};
static_assert(sizeof(FileBuildVertex) == 24, "the file's vertex record is 24 bytes");

// A vertex as the anim vertex buffers hold it.
struct BuildVertex
{
    float x = 0.0f;
    float y = 0.0f;
    uint16_t u = 0;
    uint16_t v = 0;
    // Written when the textures are packed onto shared pages; 0 until then.
    uint16_t atlas = 0;
    int16_t material = 0;
};
static_assert(sizeof(BuildVertex) == 16, "anim vertex buffers take 16-byte vertices");

struct BuildFrame
{
    uint32_t mFrameNumber = 0;
    uint32_t mDuration = 0;
    uint32_t mFirstVertex = 0xFFFFFFFFu;
    uint32_t mVertexCount = 0;
    uint32_t mLegacyA = 0xFFFFFFFFu;
    uint32_t mLegacyB = 0;
    // Files before bounds were stored keep this box.
    zarn::AABB mBounds{{-50.0f, -50.0f, 0.0f}, {50.0f, 50.0f, 0.0f}};
    float mDiagonal = 0.0f;

    // Bounds from a centre and a size, and their diagonal.
    void SetBounds(float x, float y, float w, float h);
};

struct BuildSymbol
{
    // The hash the file stores.
    uint32_t mName = 0;
    BuildFrame* mFrames = nullptr;
    uint32_t mFrameCount = 0;
};

// A lookup of a symbol's frame answered once and kept by whoever asks it again (an animation element keeps
// its own): valid while it names the build's serial, the symbol and the frame number asked.
struct KeptSymbolFrame
{
    uint64_t mBuildSerial = 0;
    uint32_t mSymbol = 0;
    uint32_t mFrameNumber = 0;
    const BuildFrame* mFrame = nullptr;
};

class Build
{
public:
    explicit Build(AnimationFile* file) : mFile(file), mSerial(NextSerial()) {}
    Build(const Build&) = delete;
    Build& operator=(const Build&) = delete;

    // Packs the file's vertices: UVs scaled to 16 bits (only the low 16 bits of a value outside 0..1
    // survive), the material index truncated toward zero. The caller has checked the indices.
    void CreateVertices(uint32_t count, const FileBuildVertex* vertices);
    // Keeps the x, y of every vertex for picking and bounds; a vertex off the z = 0 plane is reported.
    void SetPositions(uint32_t count, const FileBuildVertex* vertices);
    void SetName(const char* name);
    // The frame of the symbol that covers animation frame n; symbols are searched by hash, so the file keeps
    // them sorted by hash.
    const BuildFrame* FindSymbolFrame(uint32_t symbolHash, uint32_t frame) const;
    // The same answer, taken from kept when it was asked of this build's symbols for the same symbol and frame,
    // else searched and kept there. A build freed and another made at its address has another serial.
    const BuildFrame* FindSymbolFrame(uint32_t symbolHash, uint32_t frame, KeptSymbolFrame& kept) const
    {
        if (kept.mBuildSerial == mSerial && kept.mSymbol == symbolHash && kept.mFrameNumber == frame)
            return kept.mFrame;
        kept = {mSerial, symbolHash, frame, FindSymbolFrame(symbolHash, frame)};
        return kept.mFrame;
    }
    // Binds material texture i to texture stage i (at most three), with the sampler flags; stages of materials
    // the build does not have keep what they hold.
    void BindTextures(Renderer* renderer, uint32_t samplerFlags) const;
    // Symbols and frames are allocated together; the reader checks both counts against the bytes first.
    void AllocateSymbols(uint32_t symbolCount, uint32_t frameTotal);

    AnimationFile* GetFile() const { return mFile; }
    const std::string& GetName() const { return mName; }
    uint32_t GetNameHash() const { return mNameHash; }
    uint32_t GetVertexCount() const { return mVertexCount; }
    const std::vector<BuildVertex>& GetVertices() const { return mVertices; }
    const std::vector<float>& GetPositions() const { return mPositions; }
    int32_t GetCollatedOffset() const { return mCollatedOffset; }
    // Names this build's symbols and frames as they stand: renewed whenever they are allocated again, never 0
    // and never the same for two builds of one run.
    uint64_t GetSerial() const { return mSerial; }
    void SetCollatedOffset(int32_t offset) { mCollatedOffset = offset; }

    AnimationFile* mFile;
    std::vector<std::string> mMaterials;
    // One per material, in material order; a material whose texture did not load holds the placeholder.
    std::vector<ResourceHandle> mTextures;
    std::vector<BuildSymbol> mSymbols;
    std::vector<BuildFrame> mFrames;
    // Whether the texture handles hold references of this build, released with it.
    bool mOwnsTextures = false;
    // The names the build file lists for its hashes.
    std::vector<std::string> mNames;

private:
    // Builds are read on loading threads as well.
    static uint64_t NextSerial()
    {
        static std::atomic<uint64_t> sSerials{0};
        return sSerials.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    uint64_t mSerial;
    std::vector<float> mPositions;
    std::vector<BuildVertex> mVertices;
    uint32_t mVertexCount = 0;
    int32_t mCollatedOffset = -1;
    std::string mName;
    uint32_t mNameHash = 0;
};
